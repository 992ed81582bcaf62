"""What a launch finds at its temporary names and what it leaves: a leftover is cleared only when
it is this account's own, a link raced into a leftover leads nowhere, names Windows cannot use
plainly go with the folder, leftovers that cannot go cost nothing, and a process left running past
the wait keeps its folder from a second launch.

Under Wine every file is owned by the user the launcher runs as, and a folder's DACL is made from
its Unix mode: the private descriptor shows as no bits for group and others. So the harness stands
in for "made by a launch of this account" with mode 0700, and for another user's folder with the
usual 0755."""
import os
import re
import subprocess
import time
import zipfile

from harness import WINE_START, clear_temp, snapshot, temp_leftovers, wait_until
from suite_removal import handover_run, installer_package

# Swaps the two paths (renameat2 with RENAME_EXCHANGE) for as long as it runs.
RACER = r"""
import ctypes, sys
libc = ctypes.CDLL(None, use_errno=True)
a, b = sys.argv[1].encode(), sys.argv[2].encode()
print("RACING", flush=True)
while True:
    libc.renameat2(-100, a, -100, b, 2)
"""


def own(harness, windows_path):
    """Makes every folder of the tree at `windows_path` look as the private descriptor leaves it."""
    for dirpath, dirs, _ in os.walk(harness.unix(windows_path)):
        os.chmod(dirpath, 0o700)


def leftover(harness, path):
    """One pass of clearing the folder at `path` as a launch clears a leftover."""
    done = subprocess.run([*WINE_START, harness.exe("treetest.exe"), "leftover", path],
                          env=harness.env, cwd=harness.unix("C:\\bench"), timeout=60,
                          stdout=subprocess.PIPE, text=True)
    found = re.search(r"^RESULT (\w+)\r?$", done.stdout, re.M)
    assert done.returncode == 0 and found, f"treetest leftover {path}: {done.stdout!r}"
    return found.group(1)


def installed_in(result):
    return [c["cwd"] for c in result.children if c["name"] == "SETUP.EXE"]


def test_leftover_is_cleared_only_when_it_is_this_accounts_own(harness):
    # Each case lays out C:\t\QUORVALE, clears it as a leftover, and says what must come of it.
    root = "C:\\t\\QUORVALE"

    def private(b):
        b.write(root + "\\sub\\file.txt", "x")
        own(b, root)

    def others(b):
        b.write(root + "\\sub\\file.txt", "x")
        os.chmod(b.unix(root), 0o755)

    def open_to_all(b):
        b.write(root + "\\file.txt", "x")
        own(b, root)
        os.chmod(b.unix(root), 0o777)

    def a_file(b):
        b.write(root, "a file at the name")

    def a_link(b):
        b.write("C:\\t\\target\\keep.txt", "keep")
        own(b, "C:\\t\\target")
        os.symlink(b.unix("C:\\t\\target"), b.unix(root))

    def private_holding_a_link(b):
        b.write("C:\\t\\target\\keep.txt", "keep")
        b.write(root + "\\file.txt", "x")
        own(b, root)
        os.symlink(b.unix("C:\\t\\target"), b.unix(root + "\\link"))

    cases = [  # (what lies there, result, what stays under C:\t afterwards: None = as it was)
        (private, "gone", set()),
        (others, "stays", None),
        (open_to_all, "stays", None),
        (a_file, "stays", None),
        (a_link, "stays", None),
        (private_holding_a_link, "stays", {"QUORVALE", "QUORVALE/link", "target",
                                           "target/keep.txt"}),
        (lambda b: None, "gone", set()),
    ]
    for lay, expected, stays in cases:
        harness.wipe("C:\\t")
        os.makedirs(harness.unix("C:\\t"))
        lay(harness)
        before = snapshot(harness, "C:\\t")
        got = leftover(harness, root)
        after = snapshot(harness, "C:\\t")
        assert got == expected, f"{lay.__name__}: {got}, expected {expected}"
        if stays is None:
            assert after == before, f"{lay.__name__}: changed: {sorted(after)} from {sorted(before)}"
        else:
            assert set(after) == stays, f"{lay.__name__}: left {sorted(after)}"
    harness.wipe("C:\\t")


def test_another_users_folder_at_the_name_is_passed_over_untouched(harness):
    # A folder someone else made at the name, with an installer and a script planted in it: the
    # launch takes the next name, and neither runs nor is the folder changed.
    clear_temp(harness)
    planted = harness.temp + "QUORVALE"
    harness.write(planted + "\\SETUP.EXE", b"planted installer")
    harness.write(planted + "\\PostProcess.cmd", "@echo PLANTED>>C:\\bench\\children.log\r\n")
    before = snapshot(harness, planted)
    try:
        harness.package(tag_files=["wxp.tag"], real_zip=True)
        result = harness.run("-s")
        assert installed_in(result) == [harness.temp + "QUORVALE.1"], result.children
        assert "PLANTED" not in result.ends, "a planted script ran"
        assert result.exit == 1, result.events
        assert snapshot(harness, planted) == before, "another user's folder was changed"
        assert temp_leftovers(harness) == ["QUORVALE"], temp_leftovers(harness)
    finally:
        clear_temp(harness)


def test_a_link_raced_into_a_leftover_deletes_nothing_outside_it(harness):
    # A leftover of this account's holds "sub"; another process swaps it with a link to a folder
    # outside, as fast as it can, for eight launches: whichever of the two names is the link at a
    # moment, the removal must never enter it, and every launch still installs. (Wine itself
    # deletes a file on its handle's close by its path, after checking that the path still names
    # that file: a file outside named as one of sub's can be hit in the microseconds between the
    # check and the delete, so the names differ here. Windows deletes through the file object.)
    clear_temp(harness)
    work = harness.temp + "QUORVALE"
    outside = "C:\\precious"
    harness.wipe(outside)
    for i in range(41):
        harness.write(work + f"\\sub\\left{i:02}.txt", "leftover")
        harness.write(outside + f"\\keep{i:02}.txt", "precious")
    harness.write(work + "\\sub\\deeper\\left.txt", "leftover")
    harness.write(outside + "\\deeper\\keep.txt", "precious")
    own(harness, work)
    os.symlink(harness.unix(outside), harness.unix(work + "\\lnk"))
    before = snapshot(harness, outside)
    harness.package(tag_files=["wxp.tag"], real_zip=True)
    racer = subprocess.Popen(["python3", "-c", RACER, harness.unix(work + "\\sub"),
                              harness.unix(work + "\\lnk")], stdout=subprocess.PIPE, text=True)
    try:
        assert racer.stdout.readline().strip() == "RACING", "the racer did not start"
        for launch in range(8):
            result = harness.run("-s")
            assert result.exit == 1 and len(installed_in(result)) == 1, \
                f"launch {launch}: {result.events}"
            lost = sorted(set(before) - set(snapshot(harness, outside)))
            assert not lost, f"launch {launch}: outside lost {lost}"
        assert racer.poll() is None, "the racer stopped racing"
    finally:
        racer.kill()
        racer.wait()
    assert snapshot(harness, outside) == before
    clear_temp(harness)
    harness.wipe(outside)


def test_names_windows_cannot_use_plainly_leave_no_folder_and_no_delay(harness):
    # The installer writes files named aux.txt, CON, nul\readme.txt, "notes." and "notes " into
    # its folder; the launch removes them with the folder, as fast as a clean run.
    clear_temp(harness)
    installer_package(harness)
    clean = harness.run("-s", env={"TREEINSTALLER_DOES": "deep 100"})
    assert clean.exit == 1 and temp_leftovers(harness) == [], \
        (clean.events, temp_leftovers(harness))
    result = harness.run("-s", env={"TREEINSTALLER_DOES": "names"})
    assert "NAMES 5" in result.ends, f"the installer did not write all five: {result.ends}"
    assert result.exit == 1, result.events
    assert temp_leftovers(harness) == [], \
        f"left: {sorted(snapshot(harness, harness.temp + 'QUORVALE'))}"
    # Removing them cost 3 s of retries before; idle the run takes what a clean one does (within
    # 0.2 s here), and the bound leaves room for a loaded machine while still catching the retries.
    assert result.took_ms <= clean.took_ms + 2000, (result.took_ms, clean.took_ms)


def test_archive_with_such_names_is_refused_and_leaves_no_folder(harness):
    # The extraction tool refuses such names (exit 5); what it wrote before goes with the folder.
    for name in ("aux.txt", "CON", "nul/readme.txt", "notes.", "notes "):
        clear_temp(harness)
        harness.package(tag_files=["wxp.tag"], real_zip=True)
        with zipfile.ZipFile(harness.unix("E:\\pkg\\package.zip"), "a") as z:
            z.writestr(name, "odd")
            z.writestr("zz-after.txt", "after")
        began = time.time()
        result = harness.run("-s")
        took = time.time() - began
        assert result.exit == 1603, (name, result.events)
        assert installed_in(result) == [], f"{name!r}: the installer ran: {result.children}"
        assert temp_leftovers(harness) == [], f"{name!r}: left {temp_leftovers(harness)}"
        assert took < 10, f"{name!r}: the run took {took:.1f}s"


def test_leftovers_that_cannot_go_cost_no_retries(harness):
    # Forty leftovers of this account's, each holding a link, which stays for good: a launch
    # passes over them all, in one look each, and installs in the next name.
    clear_temp(harness)
    harness.package(tag_files=["wxp.tag"])
    clean = harness.run("-s")
    assert clean.exit == 1, clean.events
    harness.write("C:\\t\\target\\keep.txt", "keep")
    for i in range(40):
        name = harness.temp + ("QUORVALE" if i == 0 else f"QUORVALE.{i}")
        harness.write(name + "\\data.txt", "left")
        own(harness, name)
        os.symlink(harness.unix("C:\\t\\target"), harness.unix(name + "\\link"))
    try:
        result = harness.run("-s")
        assert installed_in(result) == [harness.temp + "QUORVALE.40"], result.children
        # A single retry for each would cost 40 x 100 ms; they cost 3 s each before. Idle, the
        # forty cost about a quarter of a second; the bound leaves room for a loaded machine.
        extra = result.took_ms - clean.took_ms
        assert extra < 40 * 100, f"{extra} ms more than a clean run ({clean.took_ms} ms)"
        assert len(temp_leftovers(harness)) == 40, temp_leftovers(harness)
        assert os.path.exists(harness.unix("C:\\t\\target\\keep.txt"))
    finally:
        for name in temp_leftovers(harness):
            link = harness.unix(harness.temp + name + "\\link")
            if os.path.islink(link):
                os.remove(link)
        clear_temp(harness)
        harness.wipe("C:\\t")


def test_process_left_running_past_the_wait_keeps_its_folder_from_a_second_launch(harness):
    # The test launcher waits 3 s; the process the installer handed over to reads data.txt 10 s
    # after the installer ended, from outside the folder. A second launch meanwhile must take
    # another name and leave the first folder's files alone.
    result, seen, record = handover_run(harness, 10000, setup="setup_shortwait.exe")
    assert result.exit == 1 and seen == [], (result.events, seen)
    assert temp_leftovers(harness) == ["QUORVALE"], temp_leftovers(harness)
    harness.package(tag_files=["wxp.tag"], folder="E:\\other")
    second = harness.run("-s", folder="E:\\other")
    assert installed_in(second) == [harness.temp + "QUORVALE.1"], second.children
    assert second.exit == 1, second.events
    wait_until(lambda: harness.exists(record) and "ENDING" in open(harness.unix(record)).read(), 40,
               "the reader to end")
    assert open(harness.unix(record)).read().splitlines()[0] == "READ 1", \
        "the second launch removed the first one's files"
    clear_temp(harness)
