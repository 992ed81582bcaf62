"""Runs scripts/setup-deps.sh against a package registry that is a scripted stand-in: a fake
apt-get (fake_apt.py), apt-cache, dpkg, dpkg-query and sudo first on PATH, one scenario a case.
Nothing is installed and no network is used.

Each case checks the exit code, what the script said, how often `apt-get update` ran and the real
installs it made (options and packages). Every case also checks what must always hold: each real
install was simulated first with the same options and packages, the simulation planned no removal,
the real install runs with --no-remove, no removing command is ever given, an exit of 0 leaves
nothing missing, and a failure names the command to run again.

Prints one line a case and 'N passed, N failed'; exits 1 when a case failed."""
import concurrent.futures
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
SCRIPT = os.path.join(REPO, "scripts", "setup-deps.sh")
AGAIN = "run: bash scripts/setup-deps.sh"
GST = "libgstreamer-plugins-base1.0-0"

# What apt printed for wine32:i386 during a mirror sync, in its layout (the i386 libraries from the
# main index, their amd64 twins from the security one).
UNRESOLVED = f"""Some packages could not be installed. This may mean that you have
requested an impossible situation or if you are using the unstable
distribution that some required packages have not yet been created
or been moved out of Incoming.
The following information may help to resolve the situation:

The following packages have unmet dependencies:
 {GST}:i386 : Breaks: {GST} (!= 1.22.0-3+deb12u1) but 1.22.0-3+deb12u2 is to be installed
 liblzma5:i386 : Breaks: liblzma5 (!= 5.4.1-0.2) but 5.4.1-1 is to be installed
 wine32:i386 : Depends: libwine:i386 (= 8.0~repack-4) but it is not going to be installed
               Recommends: libgl1-mesa-dri:i386
E: Error, pkgProblemResolver::Resolve generated breaks, this may be caused by held packages.
"""
REMOVES_WINE64 = ("Remv wine64 [8.0~repack-4]\n"
                  "Inst wine32:i386 (8.0~repack-4 Debian:12.5/stable [i386])\n")
CONSISTENT = ["wine32:i386", "wine64", f"{GST}:i386", f"{GST}:amd64", "liblzma5:i386",
              "liblzma5:amd64", "libwine:i386", "libwine:amd64"]


def row(name, scenario, rc, updates, installs, says=(), args=(), probe="false", missing=(),
        retry_seconds=0):
    """A case: the scenario for fake_apt.py, the packages missing at the start, the exit code
    wanted (0, or None for any failure), the number of `apt-get update` calls, the real installs
    wanted as (target release or "", packages), and texts the output must hold."""
    return dict(name=name, scenario=scenario, rc=rc, updates=updates, installs=installs,
                says=says, args=list(args), probe=probe, missing=list(missing),
                retry_seconds=retry_seconds)


CASES = [
    row("nothing missing: apt is not asked", {}, 0, 0, [],
        says=["does not run 32-bit x86 programs"]),
    row("--pictures adds ImageMagick", {}, 0, 1, [("", ["imagemagick"])],
        args=["--pictures"], missing=["imagemagick"]),
    # 1 s between tries here: the spacing is checked from the calls' times.
    row("an update that fails once, then works", {"update": [100, 0]}, 0, 2,
        [("", ["xvfb", "strace"])], missing=["xvfb", "strace"], retry_seconds=1,
        says=["apt-get update failed (exit 100, try 1 of 4)", "worked on try 2"]),
    row("an index that never comes: the packages still install", {"update": [100]}, 0, 4,
        [("", ["xvfb"])], missing=["xvfb"],
        says=["apt-get update failed 4 times (last exit 100): going on"]),
    row("an install that fails stops the script and names the packages",
        {"install": [{"sim": False, "rc": 100,
                      "out": "E: Failed to fetch http://deb.debian.org/debian/pool/main/x/xvfb.deb"
                             "  Hash Sum mismatch\n"}]},
        None, 1, [("", ["xvfb", "strace"])], missing=["xvfb", "strace"],
        says=["could not install xvfb strace", "Hash Sum mismatch"]),
    row("i386 unresolved as it comes, resolved with the release as target",
        {"unknown": ["wine32:amd64"],
         "install": [{"sim": True, "target": "", "rc": 100, "out": UNRESOLVED},
                     {"sim": True, "target": "bookworm", "lacks": ["libwine:i386"], "rc": 100,
                      "out": UNRESOLVED}]},
        0, 1, [("bookworm", CONSISTENT)], probe="true", missing=["wine32:i386"],
        says=["cannot resolve wine32:i386 as they come", "pkgProblemResolver"]),
    row("a plan that removes wine64 is refused, the consistent set installs",
        {"install": [{"sim": True, "target": "", "rc": 0, "out": REMOVES_WINE64}]},
        0, 1, [("bookworm", ["wine32:i386", "wine64", f"{GST}:i386", f"{GST}:amd64"])],
        probe="true", missing=["wine32:i386"], says=["refused", "would remove wine64"]),
    row("every plan removes wine64: refused, nothing installed",
        {"install": [{"sim": True, "rc": 0, "out": REMOVES_WINE64}]},
        None, 1, [], probe="true", missing=["wine32:i386"],
        says=["would remove wine64", "could not install wine32:i386",
              "every plan apt found would remove packages"]),
    row("i386 never resolves: it gives up, says why, installs nothing",
        {"install": [{"sim": True, "rc": 100, "out": UNRESOLVED}]},
        None, 1, [], probe="true", missing=["wine32:i386"],
        says=["could not install wine32:i386", "Breaks: liblzma5",
              "nor as a consistent set with bookworm as target release"]),
]


def fake_bin(folder):
    """apt-get is fake_apt.py; the commands called often are small shell scripts, for speed."""
    os.makedirs(folder)
    fake = os.path.join(HERE, "fake_apt.py")
    # Logs a call as fake_apt.py does, without its time (package names and options need no
    # escaping).
    log = ('args=""; for a in "$@"; do args="$args${args:+, }\\"$a\\""; done\n'
           'printf \'{"cmd": "%s", "args": [%s]}\\n\' "$(basename "$0")" "$args" '
           '>>"$FAKE_STATE/calls.jsonl"\n')
    wrappers = {
        "apt-get": f'exec python3 -S "{fake}" apt-get "$@"\n',
        "apt-cache": log + '[ "$1" = show ] || exit 99\n'
                           'grep -qxF -- "${*: -1}" "$FAKE_STATE/unknown" && exit 100\n'
                           'exit 0\n',
        "dpkg": log + 'case "$*" in\n'
                      '  --print-architecture) echo amd64 ;;\n'
                      '  --print-foreign-architectures) cat "$FAKE_STATE/foreign" ;;\n'
                      '  "--add-architecture "*) shift; printf "%s\\n" "$@" >>"$FAKE_STATE/foreign" ;;\n'
                      '  *) exit 99 ;;\n'
                      'esac\n',
        "dpkg-query": 'grep -qxF -- "${*: -1}" "$FAKE_STATE/missing" && exit 1\n'
                      'echo "install ok installed"\n',
        "sudo": 'exec "$@"\n',
    }
    for name, body in wrappers.items():
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            f.write("#!/usr/bin/env bash\n" + body)
        os.chmod(path, 0o755)


def calls(state):
    with open(os.path.join(state, "calls.jsonl")) as f:
        return [json.loads(line) for line in f]


def install_call(args):
    """(simulated, target release, options, packages) of an `apt-get install` call."""
    rest = args[args.index("install") + 1:]
    target = rest[rest.index("-t") + 1] if "-t" in rest else ""
    packages = [a for a in rest if not a.startswith("-") and a != target]
    return "-s" in rest, target, [a for a in rest if a.startswith("-")], packages


def run_case(case, work):
    state, fakes = os.path.join(work, "state"), os.path.join(work, "bin")
    os.makedirs(state)
    fake_bin(fakes)
    with open(os.path.join(state, "scenario.json"), "w") as f:
        json.dump(case["scenario"], f)
    for name, items in (("missing", case["missing"]), ("unknown", case["scenario"].get("unknown", [])),
                        ("foreign", case["scenario"].get("foreign", []))):
        with open(os.path.join(state, name), "w") as f:
            f.write("".join(i + "\n" for i in items))
    os_release = os.path.join(work, "os-release")
    with open(os_release, "w") as f:
        f.write('PRETTY_NAME="Debian GNU/Linux 12 (bookworm)"\nVERSION_CODENAME=bookworm\n')
    path = fakes + os.pathsep + os.environ.get("PATH", "")
    for tool in ("apt-get", "apt-cache", "dpkg", "dpkg-query", "sudo"):
        found = shutil.which(tool, path=path)
        assert found == os.path.join(fakes, tool), f"{tool} would not be the fake: {found}"
    env = dict(os.environ, PATH=path, FAKE_STATE=state, SETUP_DEPS_32BIT_PROBE=case["probe"],
               SETUP_DEPS_RETRY_SECONDS=str(case["retry_seconds"]),
               SETUP_DEPS_OS_RELEASE=os_release)
    # The bound is for a script that hangs: the test command runs this test at a low priority
    # beside the Windows builds' tests, where one case has taken a minute (every fake call is a
    # process of its own).
    done = subprocess.run(["bash", SCRIPT, *case["args"]], env=env, capture_output=True,
                          text=True, timeout=300)
    out = done.stdout + done.stderr
    log = calls(state) if os.path.exists(os.path.join(state, "calls.jsonl")) else []
    show = f"exit {done.returncode}, output:\n{out}"

    if case["rc"] is None:
        assert done.returncode != 0, f"the script should fail: {show}"
        assert AGAIN in out, f"the failure does not name the command to run again: {show}"
    else:
        assert done.returncode == case["rc"], show
    for text in case["says"]:
        assert text in out, f"the output does not say {text!r}: {show}"

    apt = [c["args"] for c in log if c["cmd"] == "apt-get"]
    assert not any(a and a[0] in ("remove", "purge", "autoremove") for a in apt), apt
    updates = [c for c in log if c["cmd"] == "apt-get" and "update" in c["args"]]
    assert len(updates) == case["updates"], f"{len(updates)} updates, want {case['updates']}: {show}"
    gaps = [b["at"] - a["at"] for a, b in zip(updates, updates[1:])]
    assert all(g >= case["retry_seconds"] * 0.9 for g in gaps), f"updates {gaps} s apart"

    installs = [install_call(a) for a in apt if "install" in a]
    real = [(target, sorted(packages)) for sim, target, _, packages in installs if not sim]
    want = [(target, sorted(packages)) for target, packages in case["installs"]]
    assert real == want, f"real installs {real}, want {want}: {show}"
    # Every real install: simulated just before with the same request, no removal planned, and
    # --no-remove given.
    simulated = {}
    for entry in [c for c in log if c["cmd"] == "apt-get" and "install" in c["args"]]:
        sim, target, options, packages = install_call(entry["args"])
        key = (target, tuple(packages))
        if sim:
            simulated[key] = entry
            continue
        assert "--no-remove" in options, f"a real install without --no-remove: {entry['args']}"
        assert key in simulated, f"a real install that was not simulated first: {entry['args']}"
    if case["rc"] == 0:
        left = open(os.path.join(state, "missing")).read().split()
        assert left == [], f"still missing after success: {left}"
    if case["probe"] == "true" and "wine32:i386" in case["missing"]:
        dpkg = [c["args"] for c in log if c["cmd"] == "dpkg"]
        assert ["--add-architecture", "i386"] in dpkg, f"i386 was not added: {dpkg}"
        added = next(i for i, c in enumerate(log) if c["args"] == ["--add-architecture", "i386"])
        assert any("update" in c["args"] for c in log[added:]), "no update after adding i386"


def check(case):
    """Runs one case in a folder of its own: (None, its time) when it passed, (why, its time)."""
    began = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="setup-deps-test.") as work:
        try:
            run_case(case, work)
            return None, time.monotonic() - began
        except Exception:  # an assert or a crash: the case failed, the others still run
            return traceback.format_exc(), time.monotonic() - began


def main():
    began = time.monotonic()
    # The cases share nothing: they run four at a time, and report in the table's order.
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        results = list(pool.map(check, CASES))
    for case, (why, took) in zip(CASES, results):
        print(f"{'ok  ' if why is None else 'FAIL'} {case['name']} ({took:.1f}s)" +
              (f"\n{why}" if why else ""))
    failed = sum(why is not None for why, _ in results)
    passed = len(results) - failed
    print(f"{passed} passed, {failed} failed ({time.monotonic() - began:.1f}s)")
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main())
