"""Refusals and failures: unsafe names, damaged archives, failed writes and bad command lines give
one clear line on stderr, a distinct non-zero exit, and nothing outside (or half-written inside)
the target folder. Usage: refusals.py <our unzip> <work folder>"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from script_support import check, crafted_archive, finish, fresh, run, temp_leftovers, tree

OURS, WORK = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
USAGE, UNREADABLE, BAD, REFUSED, WRITE = 2, 3, 4, 5, 6


def sandbox(name):
    """A folder holding only the target folder 'out/target', so any escape is visible."""
    box = fresh(os.path.join(WORK, name))
    return box, os.path.join(box, "out", "target")


def outside(box, target):
    """Paths under the sandbox that are not the target folder or inside it."""
    found = []
    for folder, dirs, files in os.walk(box):
        for n in dirs + files:
            full = os.path.join(folder, n)
            if not (full + "/").startswith(target + "/") and full != os.path.dirname(target) \
                    and not full.endswith(".zip"):
                found.append(os.path.relpath(full, box))
    return found


def one_line(err, *parts):
    lines = err.decode("utf-8", "replace").splitlines()
    return len(lines) == 1 and all(p in lines[0] for p in parts)


def traversal_names():
    box = fresh(os.path.join(WORK, "names"))
    cases = [b"../x", b"..\\x", b"/abs", b"C:x", b"a/../../x", b"a\\..\\..\\x", b"\\abs",
             b"../../names-escape", (box + "/abs-escape").encode(), b"x:stream", b"sub/../../x"]
    for number, bad in enumerate(cases):
        box, target = sandbox(f"names/{number}")
        archive = os.path.join(box, "evil.zip")
        crafted_archive(archive, [(b"before.txt", b"1", 0, 0, 8, None), (bad, b"evil", 0, 0, 8, None),
                                  (b"after.txt", b"2", 0, 0, 0, None)])
        code, _, err = run([OURS, archive, "-d", target, "-q"])
        shown = bad.decode()
        check(code == REFUSED, f"{shown}: exit {code}, want {REFUSED}")
        check(one_line(err, archive, shown.replace("\\", "\\"), "refused"), f"{shown}: message {err!r}")
        check(outside(box, target) == [], f"{shown}: written outside: {outside(box, target)}")
        got = tree(target)
        check(sorted(got) == ["after.txt", "before.txt"], f"{shown}: target holds {sorted(got)}")
        check(not os.path.exists(os.path.join(WORK, "names-escape")), f"{shown}: escaped the work folder")


def damaged_archives():
    good = os.path.join(WORK, "good.zip")
    text = b"".join(b"line %d of the text\n" % i for i in range(20000))
    crafted_archive(good, [(b"first.txt", b"first", 0, 0, 8, None), (b"dir/data.txt", text, 0, 0, 8, None),
                           (b"last.txt", b"last", 0, 0, 0, None)])
    data = open(good, "rb").read()
    central = data.rfind(b"PK\x01\x02", 0, data.rfind(b"PK\x01\x02"))  # record of dir/data.txt
    local = data.find(b"dir/data.txt")
    flipped_crc = bytearray(data)  # in both the local and the central header
    flipped_crc[central + 16] ^= 0x01
    flipped_crc[local - 30 + 14] ^= 0x01
    flipped_data = bytearray(data)
    flipped_data[local + 12 + 5000] ^= 0x40
    bad_deflate = os.path.join(WORK, "bad-deflate.zip")
    crafted_archive(bad_deflate, [(b"first.txt", b"first", 0, 0, 8, None),
                                  (b"dir/data.txt", text, 0, 0, 8, b"\xff" * 1000)])
    cases = [
        ("truncated", data[: len(data) // 2], None, BAD),
        ("truncated end record", data[:-5], None, BAD),
        ("flipped CRC byte", bytes(flipped_crc), "dir/data.txt", BAD),
        ("flipped data byte", bytes(flipped_data), "dir/data.txt", BAD),
        ("bad deflate stream", open(bad_deflate, "rb").read(), "dir/data.txt", BAD),
        ("not a zip", b"just some text\n" * 100, None, BAD),
    ]
    for name, content, entry, want in cases:
        box, target = sandbox("damaged/" + name.replace(" ", "-"))
        archive = os.path.join(box, "broken.zip")
        with open(archive, "wb") as f:
            f.write(content)
        code, _, err = run([OURS, archive, "-d", target, "-q"])
        check(code == want, f"{name}: exit {code}, want {want}")
        check(one_line(err, archive, *( [entry] if entry else [])), f"{name}: message {err!r}")
        check(outside(box, target) == [], f"{name}: written outside")
        check(temp_leftovers(box) == [], f"{name}: temporary file left")
        # The damaged entry never appears under its own name, not even partly.
        check(not os.path.exists(os.path.join(target, "dir", "data.txt")), f"{name}: damaged file written")
        code, _, _ = run(["unzip", "-o", "-q", archive, "-d", os.path.join(box, "reference")])
        check(code != 0, f"{name}: Info-ZIP unzip accepted it, so the case proves nothing")


def failed_writes_and_usage():
    box = fresh(os.path.join(WORK, "writes"))
    archive = os.path.join(box, "a.zip")
    crafted_archive(archive, [(b"a", b"file", 0, 0, 0, None), (b"a/b", b"under a file", 0, 0, 0, None)])
    code, _, err = run([OURS, archive, "-d", os.path.join(box, "t1")])
    check(code == WRITE and one_line(err, archive, "a/b"), f"file in the way: exit {code} {err!r}")
    check(temp_leftovers(box) == [], "file in the way: temporary file left")
    blocker = os.path.join(box, "blocker")
    open(blocker, "wb").close()
    code, _, err = run([OURS, archive, "-d", os.path.join(blocker, "sub")])
    check(code == WRITE and one_line(err, "blocker"), f"target under a file: exit {code} {err!r}")

    code, _, err = run([OURS, os.path.join(box, "missing.zip"), "-d", os.path.join(box, "t2")])
    check(code == UNREADABLE and one_line(err, "missing.zip"), f"missing archive: exit {code} {err!r}")
    check(not os.path.exists(os.path.join(box, "t2")), "missing archive: target created")
    code, _, err = run([OURS, box, "-d", os.path.join(box, "t3")])
    check(code == UNREADABLE, f"folder as archive: exit {code} {err!r}")
    for argv in [[], [archive], [archive, "-d"], [archive, "-x", "-d", "t"], ["-d", "t"],
                 [archive, archive, "-d", "t"]]:
        code, out, err = run([OURS] + argv, cwd=box)
        check(code == USAGE and err.startswith(b"usage:") and out == b"", f"usage {argv}: exit {code}")


def main():
    fresh(WORK)
    traversal_names()
    damaged_archives()
    failed_writes_and_usage()
    finish()


main()
