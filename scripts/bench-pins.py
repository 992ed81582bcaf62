#!/usr/bin/env python3
"""Benchmark, not a test: what the pin check costs against the extraction it guards. The launcher's
own SHA-256 (launcher/sha256.cpp, built with the launcher's size flags into scripts/hashtime.cpp)
hashes the benchmark archive of scripts/bench-unzip.py and the extraction tool, as a pinned
launcher does before it starts the tool; the tool then extracts that archive with its worker
threads, as the launcher starts it. Natively and, for the 64-bit Windows build, under Wine; rounds
alternate which goes first. Under Wine the launcher itself also installs a package of that archive
(`setup.exe -s -d<folder>`; the archive has no SETUP.EXE, so the run ends after the extraction),
pinned and unpinned: the difference is what checking adds to a launch. That difference of two
wall times of some 20 s each spreads by seconds from round to round, so the pinned launcher's own
log also gives the check's time inside the launch (from its "work folder" line to its "pins" line)
and the extraction's ("it ended after <ms>"). Prints medians of wall
time and the ratios to the extraction (goal <= 0.25).

Usage: scripts/bench-pins.py [--rounds N] [--work <folder>] [--exe <unzip.exe>]
                             [--setup <setup.exe>] [--pkgtool <pkgtool>] [--no-wine]
<work> is bench-unzip's (the archive, its native unzip and its prefix are shared with it).
"""
import argparse
import datetime
import glob
import importlib.util
import os
import shutil
import statistics
import subprocess
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SHM = "/dev/shm"
found = importlib.util.spec_from_file_location("bench_unzip",
                                               os.path.join(ROOT, "scripts", "bench-unzip.py"))
bench_unzip = importlib.util.module_from_spec(found)
found.loader.exec_module(bench_unzip)

# The flags the launcher's pure code is compiled with on Windows (CMakeLists.txt: the WIN32 options
# and SETUP_SIZE_FLAGS); natively the same optimisation, -Oz.
WINDOWS_FLAGS = ["-Os", "-fno-exceptions", "-fno-rtti", "-Oz", "-mno-stack-arg-probe",
                 "-mno-accumulate-outgoing-args"]


def build_hashtime(compiler, flags, out):
    sources = [os.path.join(ROOT, "scripts", "hashtime.cpp"),
               os.path.join(ROOT, "launcher", "sha256.cpp")]
    subprocess.run([compiler, "-std=c++17", *flags, "-I", ROOT, *sources, "-o", out], check=True)
    return out


def wall(cmd, env=None):
    """Runs cmd; returns (wall s, its standard output). Fails on a nonzero exit, but for the
    launcher's, which ends with 1603 (Wine passes on 67, its low 8 bits): no SETUP.EXE."""
    start = time.monotonic()
    done = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    seconds = time.monotonic() - start
    if env and env.get("BENCH_LAUNCHER") and done.returncode == 1603 % 256:
        return seconds, done.stdout
    if done.returncode != 0:
        raise SystemExit(f"{' '.join(cmd)}: exit {done.returncode}: {done.stderr[-500:]}")
    return seconds, done.stdout


def log_times(temp):
    """The newest launcher log in `temp`: (seconds its pin check took, seconds its extraction
    took), each None when the log does not say."""
    logs = sorted(glob.glob(os.path.join(temp, "QUORVALE-*.log")), key=os.path.getmtime)
    if not logs:
        return None, None
    check = extraction = None
    started = None
    with open(logs[-1], encoding="utf-8", errors="replace") as log:
        for line in log:
            stamp, _, text = line[:23], line[23:24], line[24:].rstrip("\n")
            try:
                at = datetime.datetime.strptime(stamp, "%Y-%m-%d %H:%M:%S.%f")
            except ValueError:
                continue
            if text.startswith("work folder"):
                started = at
            elif text.startswith("pins: ") and started is not None:
                check = (at - started).total_seconds()
            elif text.startswith("it ended after ") and extraction is None:
                extraction = int(text.split()[3]) / 1000
    return check, extraction


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--work", default=os.path.join(ROOT, "build/bench-unzip"))
    parser.add_argument("--exe", default=os.path.join(ROOT, "build/win64/tools/unzip/unzip.exe"))
    parser.add_argument("--setup", default=os.path.join(ROOT, "build/win64/setup.exe"))
    parser.add_argument("--pkgtool", default=os.path.join(ROOT, "build/host/tools/pkgtool/pkgtool"))
    parser.add_argument("--no-wine", action="store_true")
    args = parser.parse_args()
    work = os.path.abspath(args.work)
    archive = bench_unzip.make_archive(work)
    print("archive:", archive, f"({os.path.getsize(archive) / 1e6:.0f} MB)")
    native_unzip = os.path.join(work, "native", "unzip")
    if not os.path.exists(native_unzip):
        build = os.path.join(work, "native")
        subprocess.run(["cmake", "-S", os.path.join(ROOT, "tools/unzip"), "-B", build,
                        "-DCMAKE_BUILD_TYPE=Release"], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", build, "-j2", "--target", "unzip"], check=True,
                       stdout=subprocess.DEVNULL)
    hashtime = build_hashtime("g++", ["-Oz"], os.path.join(work, "hashtime"))
    out = os.path.join(SHM, f"bench-pins-{os.getpid()}")
    contenders = [
        ("native: check", [hashtime, archive, native_unzip], None),
        ("native: extraction", [native_unzip, "-q", archive, "-d", out], None),
    ]
    wine_start = ["setarch", "-R", "/usr/lib/wine/wine64"]
    wineserver = "/usr/lib/wine/wineserver"
    prefix = os.path.join(work, "prefix")
    use_wine = not args.no_wine and os.path.exists(args.exe) and os.access(wine_start[-1], os.X_OK)
    if use_wine:
        wine_env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all")
        wine_env.pop("DISPLAY", None)
        if not os.path.exists(os.path.join(prefix, "system.reg")):
            subprocess.run([*wine_start, "wineboot", "-i"], env=wine_env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        # Kept alive for the whole run, with Wine's services started before anything is timed: a
        # service that the first timed program started would hold its output open.
        subprocess.run([wineserver, "-p"], env=wine_env)
        subprocess.run([*wine_start, "wineboot"], env=wine_env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        exe = os.path.join(prefix, "drive_c", "unzip.exe")
        shutil.copy(args.exe, exe)
        build_hashtime("x86_64-w64-mingw32-g++", [*WINDOWS_FLAGS, "-static"],
                       os.path.join(prefix, "drive_c", "hashtime.exe"))
        z_archive, z_out = "Z:" + archive.replace("/", "\\"), "Z:" + out.replace("/", "\\")
        # Two package folders of the archive, one pinned; the launcher runs from its own folder.
        for name in ("pinned", "unpinned"):
            folder = os.path.join(SHM, f"bench-pins-{name}")
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
            shutil.copyfile(archive, os.path.join(folder, "package.zip"))
            shutil.copy(args.exe, os.path.join(folder, "unzip.exe"))
            shutil.copy(args.setup, os.path.join(folder, "setup.exe"))
            open(os.path.join(folder, "vst.tag"), "w").close()
            if name == "pinned":
                subprocess.run([args.pkgtool, "pin", folder], check=True, stdout=subprocess.DEVNULL)
            z_setup = "Z:" + os.path.join(folder, "setup.exe").replace("/", "\\")
            contenders.append((f"Wine: launcher, {name}", [*wine_start, z_setup, "-s", "-d" + z_out],
                               dict(wine_env, BENCH_LAUNCHER="1")))
        contenders += [
            ("Wine: check", [*wine_start, "C:\\hashtime.exe", z_archive, "C:\\unzip.exe"],
             wine_env),
            ("Wine: extraction", [*wine_start, "C:\\unzip.exe", "-q", z_archive, "-d", z_out],
             wine_env),
        ]
    times = {name: [] for name, _, _ in contenders}
    inside = {name: [] for name, _, _ in contenders}
    logged = {"check": [], "extraction": []}
    temp = os.path.join(prefix, "drive_c", "users", os.environ.get("USER", "root"), "Temp")
    try:
        for number in range(args.rounds):
            turn = contenders[number % len(contenders):] + contenders[:number % len(contenders)]
            for name, cmd, env in turn:
                shutil.rmtree(out, ignore_errors=True)
                seconds, said = wall(cmd, env)
                if "check" not in name and (not os.path.isdir(out) or not os.listdir(out)):
                    raise SystemExit(f"{name}: nothing was extracted")
                times[name].append(seconds)
                for line in said.splitlines():
                    if line.startswith("seconds "):
                        inside[name].append(float(line.split()[1]))
                if name == "Wine: launcher, pinned":
                    check, extraction = log_times(temp)
                    if check is None or extraction is None:
                        raise SystemExit(f"{name}: its log gives no check or extraction time")
                    logged["check"].append(check)
                    logged["extraction"].append(extraction)
            print(f"round {number + 1}/{args.rounds} done", flush=True)
    finally:
        shutil.rmtree(out, ignore_errors=True)
        for name in ("pinned", "unpinned"):
            shutil.rmtree(os.path.join(SHM, f"bench-pins-{name}"), ignore_errors=True)
        if use_wine:
            subprocess.run([wineserver, "-k"], env=wine_env)
            subprocess.run([wineserver, "-w"], env=wine_env, timeout=30)
    median = {name: statistics.median(values) for name, values in times.items()}
    print(f"\n{os.cpu_count()} processors; medians of {args.rounds} rounds (wall time of the "
          "process; for the check also its own time, Wine's start-up left out)")
    for name, seconds in median.items():
        own = f"  (own {statistics.median(inside[name]):.2f} s)" if inside[name] else ""
        print(f"{name:22} {seconds:7.2f} s{own}")
    for where in ("native", "Wine"):
        check, extraction = f"{where}: check", f"{where}: extraction"
        if check in median:
            print(f"{where}: check / extraction {median[check] / median[extraction]:.2f} "
                  "(goal <= 0.25)")
    if "Wine: launcher, pinned" in median:
        added = median["Wine: launcher, pinned"] - median["Wine: launcher, unpinned"]
        print(f"Wine: launcher pinned - unpinned {added:.2f} s, / extraction "
              f"{added / median['Wine: extraction']:.2f} (goal <= 0.25)")
        check, extraction = (statistics.median(logged[k]) for k in ("check", "extraction"))
        print(f"Wine: the pinned launcher's log: check {check:.2f} s, extraction {extraction:.2f} s, "
              f"check / extraction {check / extraction:.2f} (goal <= 0.25)")


if __name__ == "__main__":
    main()
