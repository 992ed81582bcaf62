#!/usr/bin/env python3
"""Takes the README's pictures under Xvfb: the usage box, the copy notice, the unsupported-system
box and the demo installer's box, each cropped to the box, into docs/pictures/*.png.

Needs the win32 and host builds (scripts/build.sh): the pictures show the shipped 32-bit launcher,
under WOW64. Runs it under the Wine harness with a private prefix in build/win32/e2e-shots; grabs
the screen with ImageMagick's `import` and finds each box with `xwininfo`."""
import os
import re
import shutil
import subprocess
import sys
import threading
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
from harness import Harness, WINE, WINESERVER, why_no_32bit  # noqa: E402
import demo  # noqa: E402

OUT = os.path.join(REPO, "docs", "pictures")


def box_geometry(harness, title):
    """(width, height, x, y) of the visible top-level window with this title, or None."""
    tree = subprocess.run(["xwininfo", "-root", "-children"], env=harness.env, capture_output=True,
                          text=True).stdout
    for line in tree.splitlines():
        found = re.match(r'\s*(0x[0-9a-f]+) "(.*)": \(.*\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)', line)
        if not found or found.group(2) != title:
            continue
        info = subprocess.run(["xwininfo", "-id", found.group(1)], env=harness.env,
                              capture_output=True, text=True).stdout
        if "IsViewable" in info:
            return tuple(int(found.group(n)) for n in (3, 4, 5, 6))
    return None


def grab(harness, title, name):
    deadline = time.time() + 20
    geometry = None
    while geometry is None and time.time() < deadline:
        time.sleep(0.2)
        geometry = box_geometry(harness, title)
    if geometry is None:
        raise SystemExit(f"screenshots: no box titled {title!r} appeared")
    time.sleep(0.8)  # let it paint
    width, height, x, y = box_geometry(harness, title) or geometry
    path = os.path.join(OUT, name)
    subprocess.run(["import", "-display", harness.env["DISPLAY"], "-window", "root", "-crop",
                    f"{width}x{height}+{x}+{y}", "+repage", path], check=True)
    print(f"{os.path.relpath(path, REPO)}: {title!r}, {width}x{height}")


def held_box(harness, title, name, command, launch, version):
    """Runs `command` once through the harness (which presses OK, and sets the Windows version
    Wine reports), then again straight under Wine so the box stays up for the picture; ends
    every Wine process of the harness afterwards."""
    folder = command.split(" ")[0].rsplit("\\", 1)[0]
    harness.run(cmd=command, folder=folder, launch=launch, version=version)
    process = subprocess.Popen([WINE, *command.split(" ")], cwd=harness.unix(launch),
                               env=harness.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        grab(harness, title, name)
    finally:
        subprocess.run([WINESERVER, "-k"], env=harness.env)
        process.wait(timeout=30)
        subprocess.run([WINESERVER, "-p"], env=harness.env, check=True)


def main():
    if shutil.which("import") is None:
        raise SystemExit("screenshots: ImageMagick's import is missing: "
                         "bash scripts/setup-deps.sh --pictures installs it")
    os.makedirs(OUT, exist_ok=True)
    win32 = os.path.join(REPO, "build", "win32")
    why = why_no_32bit()
    if why:
        raise SystemExit(f"screenshots: the shipped 32-bit launcher cannot run here: {why}")
    harness = Harness(win32, root=os.path.join(win32, "e2e-shots"))
    try:
        harness.start()
        harness.package(tag_files=["wxp.tag"])
        held_box(harness, "Tolvar Quorvalent Check 1.4", "usage.png", "E:\\pkg\\setup.exe -h",
                 "E:\\pkg", "winxp")
        held_box(harness, "Quorvalent Check", "unsupported.png", "E:\\pkg\\setup.exe",
                 "E:\\pkg", "win10")

        # the copy notice stays up while the stand-in extraction tool sleeps
        run = threading.Thread(target=harness.run, kwargs=dict(
            args="", folder="E:\\pkg", launch="E:\\pkg", version="winxp",
            env={"BENCH_UNZIP_SLEEP": "5000"}))
        run.start()
        try:
            grab(harness, "Tolvar Quorvalent", "copy-notice.png")
        finally:
            run.join()

        installer = demo.installer_folder(os.path.join(REPO, "build", "demo", "installer"),
                                          os.path.join(win32, "tools", "demo", "demo_setup.exe"))
        demo.pkgtool(REPO, "assemble", "--installer", installer, "--setup",
                     os.path.join(win32, "setup.exe"), "--unzip",
                     os.path.join(win32, "tools", "unzip", "unzip.exe"), "--out",
                     harness.unix("E:\\demo"), "--tag", "wxp.tag", "--tag", "vst.tag", "--force",
                     quiet=True)
        harness.wipe("C:\\DemoOut")
        held_box(harness, "Demo installer", "demo-installer.png",
                 "E:\\demo\\setup.exe -s -dC:\\DemoOut", "E:\\demo", "win10")
    finally:
        harness.stop()


if __name__ == "__main__":
    main()
