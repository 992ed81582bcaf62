"""Removing the temporary work folder on real machines: entries deeper than 259 characters, a
file a virus scanner holds at the moment of removal, and a second launch that starts while the
first removes its folder."""
import os
import subprocess
import threading
import time

from harness import WINE_START, clear_temp, remove_tree, snapshot, temp_leftovers


def stand_in(harness, name):
    """Copies the stand-in <name>.exe to C:\\bench, where the installer and the launches can name
    it; returns its Windows path."""
    path = f"C:\\bench\\{name}.exe"
    harness.write(path, open(harness.exe(name + ".exe"), "rb").read())
    return path


def wait_for(condition, seconds):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if condition():
            return True
        time.sleep(0.02)
    return condition()


def deep_file(harness, root, length, leaf="leaf.txt", read_only=True):
    """Lays out, from the Linux side, folders under the Windows folder `root` holding a file whose
    Windows path is `length` characters long; returns that path."""
    path = root
    while len(path) + 101 + len(leaf) + 1 <= length:
        path += "\\" + "d" * 100
    rest = length - len(path) - len(leaf) - 1
    if rest >= 2:
        path += "\\" + "e" * (rest - 1)
    path += "\\" + leaf
    assert len(path) == length, (len(path), length)
    harness.write(path, "deep\r\n")
    if read_only:
        os.chmod(harness.unix(path), 0o444)
    return path


def installer_package(harness, **package):
    """A package whose installer is treeinstaller.exe, doing what TREEINSTALLER_DOES says."""
    harness.package(tag_files=["wxp.tag"], installer=False, **package)
    payload = harness.unzip_env["BENCH_UNZIP_FROM"]
    harness.write(payload + "\\SETUP.EXE", open(harness.exe("treeinstaller.exe"), "rb").read())


def test_trees_deeper_than_a_path_buffer_are_removed(harness):
    root = "C:\\t"
    harness.wipe(root)
    for length in (259, 260, 320, 700, 2000):
        deep_file(harness, root + "\\n%d" % length, length)
    hidden = deep_file(harness, root + "\\.hidden", 400, leaf=".hidden-file")
    assert len(hidden) == 400
    retries = remove_tree(harness, root)
    assert not harness.exists(root), f"left: {sorted(snapshot(harness, root))[:5]}"
    assert retries == 0, f"nothing was held, yet {retries} passes were tried again"


def test_a_held_file_makes_the_removal_try_again(harness):
    # What the two tests above require to be 0 is counted: a file held without delete sharing
    # until 4 s after the removal took the other file beside it cannot go in the first pass.
    root, record = "C:\\t", "C:\\bench\\held.txt"
    harness.wipe(root, record)
    harness.write(root + "\\other.txt", "other")
    harness.write(root + "\\data.txt", "held")
    holder = subprocess.Popen([*WINE_START, harness.exe("scanner.exe"), root + "\\data.txt", "4000",
                               "0", record], env=harness.env, cwd=harness.unix("C:\\"))
    try:
        read = lambda: open(harness.unix(record)).read() if harness.exists(record) else ""
        assert wait_for(lambda: "HELD" in read(), 30), f"the file was never held: {read()!r}"
        retries = remove_tree(harness, root)
        assert retries >= 1, f"the held file went in the first pass: {read()!r}"
        assert not harness.exists(root + "\\other.txt"), "what was not held stayed"
        assert wait_for(lambda: "RELEASED" in read(), 30), f"never let go: {read()!r}"
        assert "OTHERS GONE" in read(), read()
    finally:
        holder.wait(timeout=30)
    # let go: the next removal takes the rest at once
    assert remove_tree(harness, root) == 0 and not harness.exists(root), snapshot(harness, root)


def test_deep_links_are_never_entered(harness):
    harness.wipe("C:\\outside", "C:\\t")
    harness.write("C:\\outside\\keep.txt", "keep")
    harness.write("C:\\outside\\sub\\deep.txt", "keep")
    before = snapshot(harness, "C:\\outside")
    leaf = deep_file(harness, "C:\\t\\a", 330)
    link = os.path.dirname(harness.unix(leaf)) + "/out"
    os.symlink(harness.unix("C:\\outside"), link)
    deep_file(harness, "C:\\t\\b", 500)
    retries = remove_tree(harness, "C:\\t")
    assert snapshot(harness, "C:\\outside") == before, "the link's target was changed"
    left = sorted(snapshot(harness, "C:\\t"))
    # the link stays, and with it the folders above it; everything else goes
    chain = os.path.relpath(os.path.dirname(harness.unix(leaf)), harness.unix("C:\\t"))
    parts = chain.split(os.sep)
    expected = [os.path.join(*parts[:i]) for i in range(1, len(parts) + 1)] + \
        [os.path.join(chain, "out")]
    assert left == sorted(expected), left
    assert retries == 0, f"a link stays for good, yet {retries} passes were tried again"
    harness.wipe("C:\\t", "C:\\outside")


def test_temporary_folder_holding_a_320_character_path_is_removed(harness):
    clear_temp(harness)
    installer_package(harness)
    result = harness.run("-s", env={"TREEINSTALLER_DOES": "deep 320"})
    work = harness.temp + "QUORVALE"
    assert [c["name"] for c in result.children] == ["unzip.exe"], result.children
    assert "DEEP 320|1" in result.ends, f"the installer made no 320-character path: {result.ends}"
    assert result.exit == 1, result.events
    assert temp_leftovers(harness) == [], f"{work} must be removed: {temp_leftovers(harness)}"
    # the next launch takes the same name again
    result = harness.run("-s", env={"TREEINSTALLER_DOES": "deep 320"})
    assert "DEEP 320|1" in result.ends and temp_leftovers(harness) == [], (result.ends, temp_leftovers(harness))


def test_leftover_holding_a_320_character_path_is_cleared_and_its_name_taken(harness):
    clear_temp(harness)
    work = harness.temp + "QUORVALE"
    deep_file(harness, work, 320)
    os.chmod(harness.unix(work), 0o700)  # left by a launch of this account: private
    harness.package(tag_files=["wxp.tag"])
    result = harness.run("-s")
    assert [c["cwd"] for c in result.children if c["name"] == "SETUP.EXE"] == [work], \
        result.children
    assert temp_leftovers(harness) == [], temp_leftovers(harness)


def scanned_run(harness, hold_ms, share):
    """Runs the launcher whose installer leaves a scanner holding its data.txt; returns the
    result, the scanner's record and how long the run took."""
    clear_temp(harness)
    installer_package(harness)
    record = "C:\\bench\\scanner.txt"
    harness.wipe(record)
    does = f"scan {hold_ms} {share} {stand_in(harness, 'scanner')} {record}"
    began = time.time()
    result = harness.run("-s", env={"TREEINSTALLER_DOES": does})
    took = time.time() - began
    assert "SCAN holding" in result.ends, result.ends
    assert wait_for(lambda: "RELEASED" in open(harness.unix(record)).read(), hold_ms / 1000 + 25)
    return result, open(harness.unix(record)).read().splitlines(), took


def test_file_held_at_removal_is_removed_once_let_go(harness):
    # The scanner holds data.txt until the removal has taken everything else, and 1.5 s more.
    for share in (0, 1):  # without delete sharing the delete fails; with it the folder stays
        result, record, _ = scanned_run(harness, 1500, share)
        assert record == ["HELD", "OTHERS GONE", "RELEASED"], f"share {share}: {record}"
        assert result.exit == 1, result.events
        assert temp_leftovers(harness) == [], f"share {share}: left {temp_leftovers(harness)}"


def test_file_held_longer_is_left_for_a_later_launch(harness):
    result, record, took = scanned_run(harness, 6000, 0)
    assert record[:2] == ["HELD", "OTHERS GONE"], record
    # The launcher ended while the scanner still held the file: it left the folder with that
    # file alone in it, after trying for at least 3 s.
    assert temp_leftovers(harness) == ["QUORVALE"], temp_leftovers(harness)
    assert os.listdir(harness.unix(harness.temp + "QUORVALE")) == ["data.txt"]
    assert took >= 3, f"the removal must be tried for at least 3 s, the run took {took:.1f}s"
    # the scanner has let go by now (scanned_run waits for it): the next launch clears the
    # leftover and takes its name
    harness.package(tag_files=["wxp.tag"])
    result = harness.run("-s")
    assert [c["cwd"] for c in result.children if c["name"] == "SETUP.EXE"] == \
        [harness.temp + "QUORVALE"], result.children
    assert temp_leftovers(harness) == [], temp_leftovers(harness)


def test_launch_waits_while_another_removes_its_folder(harness):
    # The test build stops launch 1 between finding its folder unused and removing it, and says so
    # with a file. Launch 2 starts only then, and gets 5 s to choose a name: had launch 1 removed
    # outside the lock launches take their names under, launch 2 would clear QUORVALE, make it
    # again and extract into it within a fraction of a second, and launch 1 would then delete its
    # files. Only then does launch 1 go on.
    clear_temp(harness)
    harness.package(tag_files=["wxp.tag"], setup="setup_faults.exe")
    start_after = stand_in(harness, "startafter")
    reached, opened = "E:\\pkg\\removal-gate.reached", "E:\\pkg\\removal-gate.open"
    sleep = {"BENCH_SETUP_SLEEP": "300"}
    first = dict(args="-s", env=dict(sleep, SETUP_FAULT="removal-gate"))
    second = dict(cmd=f"{start_after} {reached} E:\\pkg\\setup.exe -s", env=sleep)
    results = []
    runs = threading.Thread(target=lambda: results.extend(harness.run_together([first, second])))
    runs.start()
    try:
        assert wait_for(lambda: harness.exists(reached), 30), "launch 1 never came to its removal"
        chose = wait_for(
            lambda: sum(line.startswith("CHILD unzip.exe") for line in harness.child_log()) > 1, 5)
    finally:
        harness.write(opened)
        runs.join(120)
    assert not chose, f"launch 2 chose a name during the removal: {harness.child_log()}"
    assert len(results) == 2 and [r.exit for r in results] == [1, 1], [r.events for r in results]
    work = harness.temp + "QUORVALE"
    installers = [c["cwd"] for c in results[0].children if c["name"] == "SETUP.EXE"]
    # launch 2 came after the removal had ended, so the name was free again
    assert installers == [work, work], results[0].children
    assert results[0].ends.count("END SETUP|1") == 2, results[0].ends
    assert temp_leftovers(harness) == [], temp_leftovers(harness)


def handover_run(harness, reader_ms, setup="setup.exe", env=None, in_job=False):
    """Runs the launcher whose installer starts a detached reader of its data.txt from outside the
    folder and ends at once; the reader reads `reader_ms` after the installer ended. Returns the
    result and the reader's record as it stood when the launcher had ended."""
    clear_temp(harness)
    installer_package(harness, setup=setup)
    record = "C:\\bench\\reader.txt"
    harness.wipe(record)
    reader = stand_in(harness, "reader")
    env = dict(env or {}, TREEINSTALLER_DOES=f"handover {reader_ms} {reader} {record}")
    if in_job:  # started by a deployment agent that runs it in a job of its own
        agent = stand_in(harness, "jobagent")
        result = harness.run(cmd=f"{agent} E:\\pkg\\setup.exe -s", env=env)
    else:
        result = harness.run("-s", env=env)
    assert "HANDOVER started" in result.ends, result.ends
    seen = open(harness.unix(record)).read().splitlines() if harness.exists(record) else []
    return result, seen, record


def test_installer_that_hands_over_keeps_its_files_until_the_other_process_ended(harness):
    result, seen, _ = handover_run(harness, 3000)
    # The launcher ended only after the reader had: it found its file 3 s after the installer had
    # ended, and the folder went once the reader was gone.
    assert seen == ["READ 1", "ENDING"], f"the reader's record at the launcher's end: {seen}"
    assert result.exit == 1, result.events
    assert temp_leftovers(harness) == [], temp_leftovers(harness)


def test_process_handed_over_to_that_outlives_the_limit_keeps_the_folder(harness):
    # The test launcher waits 3 s; the reader reads 8 s after the installer ended.
    result, seen, record = handover_run(harness, 8000, setup="setup_shortwait.exe")
    assert seen == [], f"the launcher waited for the reader beyond its limit: {seen}"
    assert result.exit == 1, result.events
    assert temp_leftovers(harness) == ["QUORVALE"], temp_leftovers(harness)
    assert wait_for(lambda: harness.exists(record) and
                    "ENDING" in open(harness.unix(record)).read(), 30), "the reader never ended"
    assert open(harness.unix(record)).read().splitlines()[0] == "READ 1", "the folder was removed"
    clear_temp(harness)


def test_without_job_objects_the_folder_goes_when_the_installer_ended(harness):
    # NT 4.0 has no job objects: the launcher removes the folder once the installer has ended, as
    # it always did, and the reader handed over to finds its file gone.
    result, seen, record = handover_run(harness, 1000, setup="setup_faults.exe",
                                        env={"SETUP_FAULT": "no-jobs"})
    assert seen == [], f"the launcher waited for the reader: {seen}"
    assert result.exit == 1, result.events
    assert temp_leftovers(harness) == [], temp_leftovers(harness)
    assert wait_for(lambda: harness.exists(record) and
                    "ENDING" in open(harness.unix(record)).read(), 30), "the reader never ended"
    assert open(harness.unix(record)).read().splitlines()[0] == "READ 0", "the folder stayed"


def test_launcher_started_in_a_job_waits_where_jobs_nest_and_goes_on_where_not(harness):
    # A deployment agent that runs the launcher in a job: where jobs nest (Windows 8 on), the
    # launcher's own job is inside the agent's and the reader finds its file; where they do not
    # (Windows 7 and earlier), the launcher cannot join one and removes the folder once the
    # installer has ended, as it does without job objects.
    result, seen, record = handover_run(harness, 1000, in_job=True)
    nests = [line for line in result.ends if line.startswith("NESTS ")]
    assert len(nests) == 1, result.ends
    assert result.exit == 1, result.events
    assert temp_leftovers(harness) == [], temp_leftovers(harness)
    if nests == ["NESTS 1"]:
        assert seen == ["READ 1", "ENDING"], f"jobs nest: the launcher waits for the reader: {seen}"
    else:
        assert seen == [], f"jobs do not nest: the launcher does not wait: {seen}"
        assert wait_for(lambda: harness.exists(record) and
                        "ENDING" in open(harness.unix(record)).read(), 30), "the reader never ended"
