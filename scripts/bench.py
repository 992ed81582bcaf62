"""Benchmarks of the launcher, each figure a ratio measured in this one run (not a test), for the
shipped 32-bit build (under WOW64) and for the 64-bit twin:
  size       build/win32/setup.exe against 16384 bytes, build/win32/tools/unzip/unzip.exe against
             100 KiB
  silent run a full silent run of a package under Wine, started without a console (as Explorer
             or a deployment service starts it), against the floor: floor.exe of the same build,
             which starts the same three children (unzip.exe, SETUP.EXE, PostProcess.cmd) with the
             launcher's launch profiles and command lines and does nothing else; and, for
             reference, a batch file that starts the extraction with start "Unzip Files" /min /wait
  tree       the launcher's RemoveTree (treetest.exe) against cmd /c rmdir /s /q, 5,000 files in
             50 folders
  stamp      the launcher's stamp lookup (ReadStamp, StampHasTag) on a 100 MB setup.exe against a 16 KB one
Run times are taken inside Wine by benchtime.exe (QueryPerformanceCounter around CreateProcess and
the wait for the process), so the start-up of the wine loader itself is in no figure.
Usage: python3 scripts/bench.py [--rounds N]  (after the win32 and win64 builds)"""
import argparse
import io
import os
import random
import statistics
import subprocess
import sys
import zipfile

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
from harness import WINE_START, Harness, why_no_32bit  # noqa: E402

WIN32 = os.path.join(REPO, "build", "win32")
WIN64 = os.path.join(REPO, "build", "win64")
TAGS = ("nt4.tag", "w2k.tag", "wxp.tag", "s23.tag", "x64.tag", "vst.tag")


def wine(harness, *args, timeout=1800):
    done = subprocess.run([*WINE_START, *args], env=harness.env, capture_output=True,
                          timeout=timeout)
    return done.stdout.decode("latin-1")


def helper(harness, name):
    return os.path.join(harness.build, "tests", "e2e", name)


def timed(harness, rounds, commands, cwd="", tree="", console=""):
    """Runs each command line `rounds` times under benchtime.exe; returns per command the list of
    (milliseconds, exit code). With console="new" each run gets no console from its parent."""
    lines = [f"rounds={rounds}", f"cwd={cwd}", f"tree={tree}", f"console={console}"] + \
        [f"cmd={c}" for c in commands]
    harness.write("C:\\bench\\time.txt", "\r\n".join(lines) + "\r\n")
    out = wine(harness, helper(harness, "benchtime.exe"), "C:\\bench\\time.txt")
    times = [[] for _ in commands]
    for line in out.splitlines():
        if line.startswith("ERROR"):
            raise SystemExit(f"bench: {line}")
        if line.startswith("TIME "):
            _, which, _, ms, code = line.split()
            times[int(which)].append((float(ms), int(code)))
    if any(len(t) != rounds for t in times):
        raise SystemExit(f"bench: benchtime gave {[len(t) for t in times]} runs, not {rounds}")
    return times


def median_ms(runs):
    return statistics.median(ms for ms, _ in runs)


def package_payload(harness):
    """The package.zip payload: the installer stand-in, the script and 200 text files (4 MB)."""
    rng = random.Random(7)
    words = [f"w{rng.getrandbits(20):x}" for _ in range(2000)]
    files = {"SETUP.EXE": open(helper(harness, "childrec.exe"), "rb").read(),
             "PostProcess.cmd": b"@echo off\r\necho SCRIPT %CD%>>C:\\bench\\children.log\r\n"}
    for i in range(200):
        text = " ".join(rng.choice(words) for _ in range(3000)).encode()[:20000]
        files[f"data\\d{i % 10}\\f{i}.txt"] = text
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in files.items():
            z.writestr(name.replace("\\", "/"), data)
    return buffer.getvalue()


def silent_run(harness, rounds):
    """Launcher, floor and batch file, each `rounds` times, started without a console."""
    pkg, work = "E:\\pkg", "D:\\Work"
    harness.wipe(pkg, work, "C:\\bench\\children.log")
    harness.write(pkg + "\\setup.exe", open(os.path.join(harness.build, "setup.exe"), "rb").read())
    harness.write(pkg + "\\floor.exe", open(helper(harness, "floor.exe"), "rb").read())
    harness.write(pkg + "\\unzip.exe",
                  open(os.path.join(harness.build, "tools", "unzip", "unzip.exe"), "rb").read())
    harness.write(pkg + "\\package.zip", package_payload(harness))
    for tag in TAGS:
        harness.write(pkg + "\\" + tag)
    # the launcher's three children, in its order, with its command lines and directories
    harness.write(pkg + "\\batch.cmd",
                  "@echo off\r\n"
                  f'start "Unzip Files" /min /wait {pkg}\\unzip.exe "{pkg}\\package.zip" -d {work}\r\n'
                  f"cd /d {work}\r\n"
                  f"{work}\\SETUP.EXE -s -SMS\r\n"
                  f"cmd /c {work}\\PostProcess.cmd\r\n")
    times = timed(harness, rounds, [f"{pkg}\\setup.exe -s -d{work}",
                                    f"{pkg}\\floor.exe {pkg} {work}", f"cmd /c {pkg}\\batch.cmd"],
                  cwd=pkg, console="new")
    # every contender really ran the three children each time
    log = open(harness.unix("C:\\bench\\children.log"), "rb").read().decode("latin-1").splitlines()
    installers = sum(line.startswith("CHILD SETUP.EXE") for line in log)
    scripts = sum(line == f"SCRIPT {work}" for line in log)
    if installers != 3 * rounds or scripts != 3 * rounds:
        raise SystemExit(f"bench: expected {3 * rounds} installer and script runs, saw "
                         f"{installers} and {scripts}")
    if not harness.exists(work + "\\data\\d9\\f199.txt"):
        raise SystemExit("bench: the package was not extracted")
    if any(code != 1 for _, code in times[0] + times[1]):
        raise SystemExit(f"bench: the launcher's and the floor's exit codes were {times[:2]}")
    return times


def tree_removal(harness, rounds):
    tree = "D:\\tree"
    harness.wipe(tree)
    harness.write("C:\\bench\\treetest.exe", open(helper(harness, "treetest.exe"), "rb").read())
    times = timed(harness, rounds,
                  [f"C:\\bench\\treetest.exe {tree}", f"cmd /c rmdir /s /q {tree}"], tree=tree)
    if harness.exists(tree):
        raise SystemExit("bench: the tree was not removed")
    if any(code != 0 for _, code in times[0]):
        raise SystemExit(f"bench: RemoveTree failed: {times[0]}")
    return times


def stamp_lookup(harness, calls=2000, repeats=3):
    exe = open(os.path.join(harness.build, "setup.exe"), "rb").read()
    tail = b"wxp.tag\r\n"
    small = (exe + b"\0" * 16384)[:16384 - len(tail)] + tail
    big = exe + b"\0" * (100 * 1024 * 1024 - len(exe) - len(tail)) + tail
    harness.write("C:\\bench\\small\\setup.exe", small)
    harness.write("C:\\bench\\big\\setup.exe", big)
    files = ["C:\\bench\\small\\setup.exe", "C:\\bench\\big\\setup.exe"] * repeats
    out = wine(harness, helper(harness, "stamptime.exe"), str(calls), *files)
    per = {"small": [], "big": []}
    for line in out.splitlines():
        if line.startswith("STAMP "):
            _, path, found, us = line.split()
            if found != "1":
                raise SystemExit(f"bench: the stamp was not found in {path}")
            per["big" if "big" in path else "small"].append(float(us))
    if len(per["small"]) != repeats or len(per["big"]) != repeats:
        raise SystemExit(f"bench: stamptime gave {per}")
    harness.wipe("C:\\bench\\big")
    return statistics.median(per["big"]), statistics.median(per["small"])


def measure(build, label, rounds, rows, spreads):
    harness = Harness(build, root=os.path.join(build, "e2e-bench"))
    try:
        harness.start()
        launcher, floor, batch = silent_run(harness, rounds)
        rows.append((f"{label}: silent run, median of {rounds} (launcher / floor)",
                     f"{median_ms(launcher):.0f} ms", f"{median_ms(floor):.0f} ms",
                     median_ms(launcher) / median_ms(floor), "<= 1.05"))
        rows.append((f"{label}: silent run, median of {rounds} (launcher / batch file, for "
                     "reference)", f"{median_ms(launcher):.0f} ms", f"{median_ms(batch):.0f} ms",
                     median_ms(launcher) / median_ms(batch), "-"))
        tree_rounds = max(3, rounds // 2)
        remove, rmdir = tree_removal(harness, tree_rounds)
        rows.append((f"{label}: tree removal, 5,000 files, median of {tree_rounds} "
                     "(RemoveTree / rmdir)", f"{median_ms(remove):.0f} ms",
                     f"{median_ms(rmdir):.0f} ms", median_ms(remove) / median_ms(rmdir),
                     "<= 0.30"))
        big, small = stamp_lookup(harness)
        rows.append((f"{label}: stamp lookup a call (100 MB file / 16 KB file)", f"{big:.1f} us",
                     f"{small:.1f} us", big / small, "about 1"))
        for name, times in (("launcher", launcher), ("floor", floor), ("batch file", batch),
                            ("RemoveTree", remove), ("rmdir", rmdir)):
            spreads.append(f"{label}, {name} (ms): " + " ".join(f"{ms:.0f}" for ms, _ in times))
    finally:
        harness.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=9)
    args = parser.parse_args()
    rows, spreads = [], []
    for name, path, goal in (("setup.exe", "setup.exe", 16384),
                             ("unzip.exe", os.path.join("tools", "unzip", "unzip.exe"), 102400)):
        size = os.path.getsize(os.path.join(WIN32, path))
        rows.append((f"size of build/win32/{path}", f"{size} bytes", f"{goal} bytes",
                     size / goal, "<= 1.00"))
    why = why_no_32bit()
    if why:
        spreads.append(f"build/win32 not run: the 32-bit programs cannot run here: {why}")
    else:
        measure(WIN32, "build/win32 (shipped, WOW64)", args.rounds, rows, spreads)
    measure(WIN64, "build/win64 (twin)", args.rounds, rows, spreads)
    print("| measurement | ours | against | ratio | goal |")
    print("|---|---:|---:|---:|---|")
    for name, ours, against, ratio, goal in rows:
        print(f"| {name} | {ours} | {against} | {ratio:.2f} | {goal} |")
    for line in spreads:
        print(line)


if __name__ == "__main__":
    main()
