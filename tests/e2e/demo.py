"""The demo: assembles a package around the demo installer with pkgtool, runs it under Wine
silently and interactively, and says what happened: the boxes shown, the commands started, the
exit code, the launcher's log and the work folder afterwards.

python3 tests/e2e/demo.py [--repo <dir>]   (scripts/demo.sh builds everything first)"""
import argparse
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Harness, NOTICE, why_no_32bit  # noqa: E402

TAGS = ["wxp.tag", "vst.tag"]
LOG = "C:\\demo-postprocess.txt"
SCRIPT = "@echo PostProcess.cmd ran in %CD%>>" + LOG + "\r\n"
VERSION = ("win10", "Windows 10, which reports version 6.2 to the launcher: vst.tag")


def say(text=""):
    print(text, flush=True)


def heading(text):
    say()
    say("== " + text)


def indent(text, by):
    """`text` with every line but the first indented by `by` (blank lines left empty)."""
    return "\n".join(line and by + line if i else line
                     for i, line in enumerate(text.split("\n")))


def installer_folder(path, demo_exe):
    """The packager's installer folder: SETUP.EXE (the demo installer) and PostProcess.cmd."""
    if os.path.isdir(path):
        shutil.rmtree(path)
    os.makedirs(path)
    shutil.copy(demo_exe, os.path.join(path, "SETUP.EXE"))
    with open(os.path.join(path, "PostProcess.cmd"), "wb") as f:
        f.write(SCRIPT.encode())
    return path


def pkgtool(repo, *args, quiet=False):
    tool = os.path.join(repo, "build", "host", "tools", "pkgtool", "pkgtool")
    shown = [os.path.relpath(a, repo) if os.path.isabs(a) else a for a in args]
    say("$ build/host/tools/pkgtool/pkgtool " + " ".join(shown))
    done = subprocess.run([tool, *args], capture_output=True, text=True)
    if not quiet or done.returncode != 0:
        say("  " + indent(done.stdout.rstrip("\n") + done.stderr.rstrip("\n"), "  "))
    if done.returncode != 0:
        raise SystemExit(f"demo: pkgtool failed with exit code {done.returncode}")


def contents(harness, folder):
    unix = harness.unix(folder)
    found = []
    for dirpath, _, files in os.walk(unix):
        for name in sorted(files):
            full = os.path.join(dirpath, name)
            found.append(f"{os.path.relpath(full, unix)} ({os.path.getsize(full)} bytes)")
    return sorted(found)


def run_logs(harness):
    """The launcher's logs in the temporary-files path: QUORVALE-<date>-<time>-<pid>.log."""
    unix = harness.unix(harness.temp)
    return {n for n in os.listdir(unix) if n.startswith("QUORVALE-") and n.endswith(".log")}


def show_log(harness, before):
    """Prints the log the run wrote (the one that was not there before); returns what differed
    from a log of a run that installed."""
    new = sorted(run_logs(harness) - before)
    if len(new) != 1:
        say(f"  the launcher's log: {len(new)} new logs in {harness.temp}, not one")
        return ["no log, or more than one"]
    lines = open(harness.unix(harness.temp + new[0]), "rb").read().decode("cp1252").splitlines()
    say(f"  the launcher's log, {harness.temp}{new[0]}:")
    for line in lines:
        say("    " + line)
    last = lines[-1][24:] if lines else ""
    return [] if last.startswith("result=1 source=launcher") else [f"the log ends with {last!r}"]


def report(harness, result, work, kept_expected):
    say("  boxes shown, in order:")
    for number, (title, text) in enumerate(result.boxes, 1):
        closed = ("closed by the launcher itself" if (title, text) in result.gone
                  else "OK pressed by the harness")
        say(f'    {number}. "{title}" ({closed}):')
        say("       " + indent(text, "       "))
    if not result.boxes:
        say("    none")
    say("  commands the launcher started, in order (from Wine's process trace):")
    for number, command in enumerate(result.started[1:], 1):
        say(f"    {number}. {command}")
    if harness.exists(LOG):
        line = open(harness.unix(LOG), "rb").read().decode("latin-1").strip()
        say(f"  PostProcess.cmd wrote to {LOG}: {line}")
    else:
        say(f"  PostProcess.cmd did not write {LOG}")
    meaning = {0: "stopped before installing", 1: "the installation sequence ran"}
    say(f"  exit code: {result.exit} ({meaning.get(result.exit, 'unexpected')})")
    if harness.exists(work):
        say(f"  work folder {work} after the run: still there, holding")
        for line in contents(harness, work):
            say(f"    {line}")
    else:
        say(f"  work folder {work} after the run: gone (removed by the launcher)")
    problems = []
    if result.exit != 1:
        problems.append(f"exit code {result.exit}, not 1")
    if not any(title == "Demo installer" for title, _ in result.boxes):
        problems.append("the demo installer's box was not shown")
    if not harness.exists(LOG):
        problems.append("PostProcess.cmd did not run")
    if harness.exists(work) != kept_expected:
        problems.append(f"the work folder was {'removed' if kept_expected else 'left behind'}")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--repo", default=os.path.dirname(os.path.dirname(here)))
    repo = os.path.abspath(parser.parse_args().repo)
    win32, win64 = (os.path.join(repo, "build", b) for b in ("win32", "win64"))
    work_area = os.path.join(repo, "build", "demo")

    # What users get is the 32-bit build; the 64-bit twin stands in only where this machine
    # cannot run 32-bit programs, and the demo says so.
    build, label = win32, "32-bit"
    why = why_no_32bit()
    if why:
        build, label = win64, "64-bit twin"
    rel = os.path.relpath(build, repo)
    harness = Harness(build, root=os.path.join(build, "e2e-demo"))
    problems = []
    try:
        heading(f"The package a packager ships: the {label} setup.exe and unzip.exe from {rel}")
        if why:
            say(f"  (the shipped 32-bit programs cannot run here: {why}; the 64-bit build of the "
                "same source runs instead)")
        say(f"starting the Wine harness: its own Xvfb display, a private Wine prefix in "
            f"{rel}/e2e-demo/prefix, drives D: and E:")
        harness.start()
        installer = installer_folder(os.path.join(work_area, "installer"),
                                     os.path.join(build, "tools", "demo", "demo_setup.exe"))
        package = "E:\\demo"
        tags = [a for tag in TAGS for a in ("--tag", tag)]
        pkgtool(repo, "assemble", "--installer", installer, "--setup",
                os.path.join(build, "setup.exe"), "--unzip",
                os.path.join(build, "tools", "unzip", "unzip.exe"), "--out",
                harness.unix(package), *tags, "--force", quiet=True)
        pkgtool(repo, "show", harness.unix(package))
        say(f"the package folder is {package} under Wine; Wine reports {VERSION[1]}")

        runs = [  # title, options, work folder, kept
            ("silently, into a folder that stays", "-s -dC:\\DemoOut", "C:\\DemoOut", True),
            ("interactively, in a temporary folder", "", harness.temp + "QUORVALE", False),
        ]
        for number, (title, options, work, kept) in enumerate(runs, 1):
            harness.wipe(LOG, work)
            command = package + "\\setup.exe" + (" " + options if options else "")
            heading(f"Run {number}: {title}")
            say(f"  command line: {command}")
            say(f"  started in:   {package} (as a double-click would)")
            before = run_logs(harness)
            result = harness.run(options, folder=package, launch=package, version=VERSION[0],
                                 leave=(NOTICE,), trace=True, timeout=120)
            problems += [f"run {number}: {p}" for p in report(harness, result, work, kept)]
            problems += [f"run {number}: {p}" for p in show_log(harness, before)]
            harness.wipe(LOG)
    finally:
        harness.stop()
    say()
    if problems:
        say("The demo did not go as expected: " + "; ".join(problems))
        return 1
    say("Both runs went as expected: the launcher extracted the package, started the installer "
        "and PostProcess.cmd, and exited with 1.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
