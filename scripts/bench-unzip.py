#!/usr/bin/env python3
"""Benchmark, not a test: unzip's extraction on one thread against its worker threads, and against
Info-ZIP's unzip, natively and (for unzip.exe) under Wine, side by side in one run.

The archive is made once from files on this machine (/usr/share/doc and /usr/lib/gcc: many small
files and some large ones) with Debian's zip, and kept for later runs. Every run extracts into a
fresh folder in /dev/shm, so that the disk's write-back decides nothing; rounds alternate the
contenders, and which one goes first. Prints medians of wall time, user CPU and peak memory, and
the ratios.

Usage: scripts/bench-unzip.py [--rounds N] [--native <unzip>] [--exe <unzip.exe>] [--work <folder>]
                              [--no-wine]
Without --native it builds a Release native unzip in <work>/native; --exe defaults to the 64-bit
twin of build/win64 (the 32-bit one needs a kernel that runs 32-bit code).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCES = ["/usr/share/doc", "/usr/lib/gcc"]
SHM = "/dev/shm"


def timed(cmd, env=None):
    """Runs cmd with its output dropped; returns (exit code, wall s, user CPU s, peak RSS MiB)."""
    start = time.monotonic()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.monotonic() - start
    p.returncode = os.waitstatus_to_exitcode(status)
    err = p.stderr.read()
    p.stderr.close()
    if p.returncode != 0:
        sys.exit(f"{' '.join(cmd)}: exit {p.returncode}: {err[-500:]!r}")
    return wall, usage.ru_utime, usage.ru_maxrss / 1024


def make_archive(work):
    archive = os.path.join(work, "bench.zip")
    if os.path.exists(archive):
        return archive
    os.makedirs(work, exist_ok=True)
    partial = archive + ".part"
    if os.path.exists(partial):
        os.remove(partial)
    # Relative names (zip -r from /), links stored as the files they point to, as packages hold.
    subprocess.run(["zip", "-q", "-r", "-6", partial] + [s.lstrip("/") for s in SOURCES if os.path.isdir(s)],
                   cwd="/", check=True)
    os.rename(partial, archive)
    return archive


def archive_figures(archive):
    out = subprocess.run(["unzip", "-Z", "-t", archive], stdout=subprocess.PIPE, text=True).stdout
    return out.strip()


def same_tree(a, b):
    return subprocess.run(["diff", "-r", "-q", "--no-dereference", a, b], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--native")
    parser.add_argument("--exe", default=os.path.join(ROOT, "build/win64/tools/unzip/unzip.exe"))
    parser.add_argument("--work", default=os.path.join(ROOT, "build/bench-unzip"))
    parser.add_argument("--no-wine", action="store_true")
    args = parser.parse_args()
    work = os.path.abspath(args.work)
    archive = make_archive(work)
    print("archive:", archive, f"({os.path.getsize(archive) / 1e6:.0f} MB)")
    print(" ", archive_figures(archive))
    out = os.path.join(SHM, f"bench-unzip-{os.getpid()}")
    if args.native:
        native = os.path.abspath(args.native)
    else:
        build = os.path.join(work, "native")
        subprocess.run(["cmake", "-S", os.path.join(ROOT, "tools/unzip"), "-B", build,
                        "-DCMAKE_BUILD_TYPE=Release"], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", build, "-j2", "--target", "unzip"], check=True,
                       stdout=subprocess.DEVNULL)
        native = os.path.join(build, "unzip")
    contenders = [
        ("native, 1 worker (-j1)", [native, "-q", "-j1", archive, "-d", out], None),
        ("native, threaded", [native, "-q", archive, "-d", out], None),
    ]
    if shutil.which("unzip"):
        contenders.append(("Info-ZIP unzip -o -q", ["unzip", "-o", "-q", archive, "-d", out], None))
    # Without address randomisation, as every Wine start of the end-to-end harness (see WINE_START
    # in tests/e2e/wine_prefix.py): with it, a start fails now and then before the program runs.
    wine_start = ["setarch", "-R", "/usr/lib/wine/wine64"]
    wine = wine_start[-1]
    wineserver = "/usr/lib/wine/wineserver"
    prefix = os.path.join(work, "prefix")
    use_wine = not args.no_wine and os.path.exists(args.exe) and os.access(wine, os.X_OK)
    if use_wine:
        wine_env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all")
        wine_env.pop("DISPLAY", None)
        if not os.path.exists(os.path.join(prefix, "system.reg")):
            subprocess.run([*wine_start, "wineboot", "-i"], env=wine_env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, check=True)
        # Kept alive for the whole run (it may be up already, from wineboot).
        subprocess.run([wineserver, "-p"], env=wine_env)
        subprocess.run([*wine_start, "wineboot"], env=wine_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        exe = os.path.join(prefix, "drive_c", "unzip.exe")
        shutil.copy(args.exe, exe)
        # Z: is the Unix root: the archive and the output folder are the same files as natively.
        z_archive, z_out = "Z:" + archive.replace("/", "\\"), "Z:" + out.replace("/", "\\")
        contenders += [
            ("Wine unzip.exe, 1 worker (-j1)", [*wine_start, "C:\\unzip.exe", "-q", "-j1", z_archive, "-d", z_out], wine_env),
            ("Wine unzip.exe, threaded", [*wine_start, "C:\\unzip.exe", "-q", z_archive, "-d", z_out], wine_env),
        ]
    try:
        results = {name: [] for name, _, _ in contenders}
        # Native and Wine runs are compared among themselves: under Wine names differing only in
        # case are one file, as on Windows (the archive has a few such pairs).
        reference = {}
        for round_number in range(args.rounds):
            turn = contenders[round_number % len(contenders):] + contenders[:round_number % len(contenders)]
            for name, cmd, cmd_env in turn:
                shutil.rmtree(out, ignore_errors=True)
                subprocess.run(["sync"])
                results[name].append(timed(cmd, cmd_env))
                group = "wine" if cmd_env else "native"
                if round_number == 0:  # every contender of a group extracts the same tree
                    if group not in reference:
                        reference[group] = f"{out}-{group}"
                        shutil.rmtree(reference[group], ignore_errors=True)
                        os.rename(out, reference[group])
                    elif not same_tree(reference[group], out):
                        sys.exit(f"{name}: extracted tree differs from the first {group} contender's")
                if round_number == 1:
                    shutil.rmtree(reference.pop(group, ""), ignore_errors=True)
            print(f"round {round_number + 1}/{args.rounds} done", flush=True)
    finally:
        shutil.rmtree(out, ignore_errors=True)
        for folder in reference.values():
            shutil.rmtree(folder, ignore_errors=True)
        if use_wine:
            # Ends the server this run started, and waits until it is gone: a server left behind
            # costs CPU to whatever is measured next.
            subprocess.run([wineserver, "-k"], env=wine_env)
            try:
                subprocess.run([wineserver, "-w"], env=wine_env, timeout=30)
            except subprocess.TimeoutExpired:
                print(f"wineserver of {prefix} still running 30 s after -k", file=sys.stderr)

    median = {name: [statistics.median(r[i] for r in runs) for i in range(3)] for name, runs in results.items()}
    print(f"\n{os.cpu_count()} processors; medians of {args.rounds} rounds")
    print(f"{'contender':34} {'wall s':>8} {'user s':>8} {'peak MiB':>9}")
    for name, (wall, user, rss) in median.items():
        print(f"{name:34} {wall:8.2f} {user:8.2f} {rss:9.1f}")
    def ratio(a, b, goal):
        if a in median and b in median:
            print(f"{a} / {b}: {median[a][0] / median[b][0]:.2f}{goal}")
    print()
    ratio("native, threaded", "native, 1 worker (-j1)", " (goal <= 0.60)")
    ratio("native, threaded", "Info-ZIP unzip -o -q", " (goal <= 0.35)")
    ratio("native, 1 worker (-j1)", "Info-ZIP unzip -o -q", "")
    ratio("Wine unzip.exe, threaded", "Wine unzip.exe, 1 worker (-j1)", "")


if __name__ == "__main__":  # scripts/bench-pins.py takes the archive from here
    main()
