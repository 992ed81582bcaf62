"""Checks the template logic of wine_prefix.py without Wine: wineboot is replaced by a slow fake
that writes a template file by file, so a copy taken from a template half made would show."""
import multiprocessing
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine_prefix  # noqa: E402

FILES = ["drive_c/windows/system32/kernel32.dll", "drive_c/windows/syswow64/kernel32.dll",
         "user.reg", "system.reg"]  # system.reg last, as wineboot ends by writing the registry
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print(f"FAIL: {what}")


def fake_make(template, env):
    with open(template + ".made", "a") as log:
        log.write(f"{os.getpid()}\n")
    making = template + ".new"
    files = FILES if env.get("FAKE_32") else [f for f in FILES if "syswow64" not in f]
    for name in files:
        path = os.path.join(making, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        time.sleep(0.2)  # long enough for the others to reach the template meanwhile
        with open(path, "w") as f:
            f.write(name + env.get("FAKE_MARK", ""))
    os.symlink("../drive_c", os.path.join(making, "c:"))
    wine_prefix._replace(making, template)


def copy_one(args):
    template, prefix, need32, mark = args
    wine_prefix.ensure_prefix(template, prefix, need32,
                              env={"FAKE_MARK": mark, "FAKE_32": "1" if need32 else ""})


def contents(prefix):
    found = {}
    for name in FILES:
        path = os.path.join(prefix, name)
        if os.path.exists(path):
            found[name] = open(path).read()
    return found


def made_count(template):
    path = template + ".made"
    return len(open(path).read().split()) if os.path.exists(path) else 0


def main():
    wine_prefix._make_template = fake_make  # the forked workers inherit it
    with tempfile.TemporaryDirectory() as work:
        template = os.path.join(work, "shared", "template")
        prefixes = [os.path.join(work, f"test{i}", "prefix") for i in range(4)]
        with multiprocessing.get_context("fork").Pool(4) as pool:
            pool.map(copy_one, [(template, p, False, "") for p in prefixes])
        check(made_count(template) == 1, f"four at once made the template {made_count(template)} "
              "times, not once")
        expected = {f: f for f in FILES if "syswow64" not in f}
        for p in prefixes:
            check(contents(p) == expected, f"{p} is not a whole copy: {contents(p)}")
            check(os.readlink(os.path.join(p, "c:")) == "../drive_c", f"{p}: c: link lost")
            check(not os.path.lexists(p + ".new"), f"{p}.new left behind")

        # A whole prefix is left alone: nothing copied over what a test keeps in it.
        keep = os.path.join(prefixes[0], "kept")
        open(keep, "w").close()
        copy_one((template, prefixes[0], False, ""))
        check(os.path.exists(keep), "a whole prefix was copied over")

        # One copy stopped half way (no system.reg, a .new beside it) is made again.
        os.remove(os.path.join(prefixes[1], "system.reg"))
        os.makedirs(prefixes[1] + ".new/junk")
        copy_one((template, prefixes[1], False, ""))
        check(contents(prefixes[1]) == expected, f"a broken prefix not made again: "
              f"{contents(prefixes[1])}")
        check(not os.path.lexists(prefixes[1] + ".new"), "the stopped copy's .new left behind")
        check(made_count(template) == 1, "the template was made again for a whole template")

        # Needing 32-bit programs: a template and a prefix without syswow64 are both made again.
        copy_one((template, prefixes[2], True, "+32"))
        check(made_count(template) == 2, "a template without syswow64 was not made again")
        check(contents(prefixes[2]) == {f: f + "+32" for f in FILES},
              f"the 32-bit prefix is not the new template's copy: {contents(prefixes[2])}")
        check(contents(template) == {f: f + "+32" for f in FILES}, "template not replaced")
    print(f"{len(failures)} failed" if failures else "wine_prefix: all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
