"""Removing the temporary work folder on real machines: entries deeper than 259 characters, a
file a virus scanner holds at the moment of removal, and a second launch that starts while the
first removes its folder."""
import os
import subprocess
import threading
import time

from bench import WINE_START, clear_temp, remove_tree, snapshot, temp_leftovers

TREETEST = "C:\\bench\\treetest.exe"


def wait_for(condition, seconds):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if condition():
            return True
        time.sleep(0.02)
    return condition()


def deep_file(bench, root, length, leaf="leaf.txt", read_only=True):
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
    bench.write(path, "deep\r\n")
    if read_only:
        os.chmod(bench.unix(path), 0o444)
    return path


def installer_package(bench, **package):
    """A package whose installer is treetest.exe, doing what TREETEST_SETUP says."""
    bench.package(tag_files=["wxp.tag"], installer=False, **package)
    payload = bench.unzip_env["BENCH_UNZIP_FROM"]
    helper = open(bench.exe("treetest.exe"), "rb").read()
    bench.write(payload + "\\SETUP.EXE", helper)
    bench.write(TREETEST, helper)


def test_trees_deeper_than_a_path_buffer_are_removed(bench):
    root = "C:\\t"
    bench.wipe(root)
    for length in (259, 260, 320, 700, 2000):
        deep_file(bench, root + "\\n%d" % length, length)
    hidden = deep_file(bench, root + "\\.hidden", 400, leaf=".hidden-file")
    assert len(hidden) == 400
    retries = remove_tree(bench, root)
    assert not bench.exists(root), f"left: {sorted(snapshot(bench, root))[:5]}"
    assert retries == 0, f"nothing was held, yet {retries} passes were tried again"


def test_a_held_file_makes_the_removal_try_again(bench):
    # What the two tests above require to be 0 is counted: a file held without delete sharing
    # until 4 s after the removal took the other file beside it cannot go in the first pass.
    root, record = "C:\\t", "C:\\bench\\held.txt"
    bench.wipe(root, record)
    bench.write(root + "\\other.txt", "other")
    bench.write(root + "\\data.txt", "held")
    holder = subprocess.Popen([*WINE_START, bench.exe("treetest.exe"), "hold", root + "\\data.txt",
                               "4000", "0", record], env=bench.env, cwd=bench.unix("C:\\"))
    try:
        read = lambda: open(bench.unix(record)).read() if bench.exists(record) else ""
        assert wait_for(lambda: "HELD" in read(), 30), f"the file was never held: {read()!r}"
        retries = remove_tree(bench, root)
        assert retries >= 1, f"the held file went in the first pass: {read()!r}"
        assert not bench.exists(root + "\\other.txt"), "what was not held stayed"
        assert wait_for(lambda: "RELEASED" in read(), 30), f"never let go: {read()!r}"
        assert "OTHERS GONE" in read(), read()
    finally:
        holder.wait(timeout=30)
    # let go: the next removal takes the rest at once
    assert remove_tree(bench, root) == 0 and not bench.exists(root), snapshot(bench, root)


def test_deep_links_are_never_entered(bench):
    bench.wipe("C:\\outside", "C:\\t")
    bench.write("C:\\outside\\keep.txt", "keep")
    bench.write("C:\\outside\\sub\\deep.txt", "keep")
    before = snapshot(bench, "C:\\outside")
    leaf = deep_file(bench, "C:\\t\\a", 330)
    link = os.path.dirname(bench.unix(leaf)) + "/out"
    os.symlink(bench.unix("C:\\outside"), link)
    deep_file(bench, "C:\\t\\b", 500)
    retries = remove_tree(bench, "C:\\t")
    assert snapshot(bench, "C:\\outside") == before, "the link's target was changed"
    left = sorted(snapshot(bench, "C:\\t"))
    # the link stays, and with it the folders above it; everything else goes
    chain = os.path.relpath(os.path.dirname(bench.unix(leaf)), bench.unix("C:\\t"))
    parts = chain.split(os.sep)
    expected = [os.path.join(*parts[:i]) for i in range(1, len(parts) + 1)] + \
        [os.path.join(chain, "out")]
    assert left == sorted(expected), left
    assert retries == 0, f"a link stays for good, yet {retries} passes were tried again"
    bench.wipe("C:\\t", "C:\\outside")


def test_temporary_folder_holding_a_320_character_path_is_removed(bench):
    clear_temp(bench)
    installer_package(bench)
    result = bench.run("-s", env={"TREETEST_SETUP": "deep 320"})
    work = bench.temp + "QUORVALE"
    assert [c["name"] for c in result.children] == ["unzip.exe"], result.children
    assert "DEEP 320|1" in result.ends, f"the installer made no 320-character path: {result.ends}"
    assert result.exit == 1, result.events
    assert temp_leftovers(bench) == [], f"{work} must be removed: {temp_leftovers(bench)}"
    # the next launch takes the same name again
    result = bench.run("-s", env={"TREETEST_SETUP": "deep 320"})
    assert "DEEP 320|1" in result.ends and temp_leftovers(bench) == [], (result.ends, temp_leftovers(bench))


def test_leftover_holding_a_320_character_path_is_cleared_and_its_name_taken(bench):
    clear_temp(bench)
    work = bench.temp + "QUORVALE"
    deep_file(bench, work, 320)
    os.chmod(bench.unix(work), 0o700)  # left by a launch of this account: private
    bench.package(tag_files=["wxp.tag"])
    result = bench.run("-s")
    assert [c["cwd"] for c in result.children if c["name"] == "SETUP.EXE"] == [work], \
        result.children
    assert temp_leftovers(bench) == [], temp_leftovers(bench)


def scanned_run(bench, hold_ms, share):
    """Runs the launcher whose installer leaves a scanner holding its data.txt; returns the
    result, the scanner's record and how long the run took."""
    clear_temp(bench)
    installer_package(bench)
    record = "C:\\bench\\scanner.txt"
    bench.wipe(record)
    began = time.time()
    result = bench.run("-s", env={"TREETEST_SETUP": f"scan {hold_ms} {share} {TREETEST} {record}"})
    took = time.time() - began
    assert "SCAN holding" in result.ends, result.ends
    assert wait_for(lambda: "RELEASED" in open(bench.unix(record)).read(), hold_ms / 1000 + 25)
    return result, open(bench.unix(record)).read().splitlines(), took


def test_file_held_at_removal_is_removed_once_let_go(bench):
    # The scanner holds data.txt until the removal has taken everything else, and 1.5 s more.
    for share in (0, 1):  # without delete sharing the delete fails; with it the folder stays
        result, record, _ = scanned_run(bench, 1500, share)
        assert record == ["HELD", "OTHERS GONE", "RELEASED"], f"share {share}: {record}"
        assert result.exit == 1, result.events
        assert temp_leftovers(bench) == [], f"share {share}: left {temp_leftovers(bench)}"


def test_file_held_longer_is_left_for_a_later_launch(bench):
    result, record, took = scanned_run(bench, 6000, 0)
    assert record[:2] == ["HELD", "OTHERS GONE"], record
    # The launcher ended while the scanner still held the file: it left the folder with that
    # file alone in it, after trying for at least 3 s.
    assert temp_leftovers(bench) == ["QUORVALE"], temp_leftovers(bench)
    assert os.listdir(bench.unix(bench.temp + "QUORVALE")) == ["data.txt"]
    assert took >= 3, f"the removal must be tried for at least 3 s, the run took {took:.1f}s"
    # the scanner has let go by now (scanned_run waits for it): the next launch clears the
    # leftover and takes its name
    bench.package(tag_files=["wxp.tag"])
    result = bench.run("-s")
    assert [c["cwd"] for c in result.children if c["name"] == "SETUP.EXE"] == \
        [bench.temp + "QUORVALE"], result.children
    assert temp_leftovers(bench) == [], temp_leftovers(bench)


def test_launch_waits_while_another_removes_its_folder(bench):
    # The test build stops launch 1 between finding its folder unused and removing it, and says so
    # with a file. Launch 2 starts only then, and gets 5 s to choose a name: had launch 1 removed
    # outside the lock launches take their names under, launch 2 would clear QUORVALE, make it
    # again and extract into it within a fraction of a second, and launch 1 would then delete its
    # files. Only then does launch 1 go on.
    clear_temp(bench)
    bench.package(tag_files=["wxp.tag"], setup="setup_faults.exe")
    bench.write(TREETEST, open(bench.exe("treetest.exe"), "rb").read())
    reached, opened = "E:\\pkg\\removal-gate.reached", "E:\\pkg\\removal-gate.open"
    sleep = {"BENCH_SETUP_SLEEP": "300"}
    first = dict(args="-s", env=dict(sleep, SETUP_FAULT="removal-gate"))
    second = dict(cmd=f"{TREETEST} after {reached} E:\\pkg\\setup.exe -s", env=sleep)
    results = []
    runs = threading.Thread(target=lambda: results.extend(bench.run_together([first, second])))
    runs.start()
    try:
        assert wait_for(lambda: bench.exists(reached), 30), "launch 1 never came to its removal"
        chose = wait_for(
            lambda: sum(line.startswith("CHILD unzip.exe") for line in bench.child_log()) > 1, 5)
    finally:
        bench.write(opened)
        runs.join(120)
    assert not chose, f"launch 2 chose a name during the removal: {bench.child_log()}"
    assert len(results) == 2 and [r.exit for r in results] == [1, 1], [r.events for r in results]
    work = bench.temp + "QUORVALE"
    installers = [c["cwd"] for c in results[0].children if c["name"] == "SETUP.EXE"]
    # launch 2 came after the removal had ended, so the name was free again
    assert installers == [work, work], results[0].children
    assert results[0].ends.count("END SETUP|1") == 2, results[0].ends
    assert temp_leftovers(bench) == [], temp_leftovers(bench)


def handover_run(bench, reader_ms, setup="setup.exe", env=None, in_job=False):
    """Runs the launcher whose installer starts a detached reader of its data.txt from outside the
    folder and ends at once; the reader reads `reader_ms` after the installer ended. Returns the
    result and the reader's record as it stood when the launcher had ended."""
    clear_temp(bench)
    installer_package(bench, setup=setup)
    record = "C:\\bench\\reader.txt"
    bench.wipe(record)
    env = dict(env or {}, TREETEST_SETUP=f"handover {reader_ms} {TREETEST} {record}")
    if in_job:  # started by a deployment agent that runs it in a job of its own
        result = bench.run(cmd=f"{TREETEST} injob E:\\pkg\\setup.exe -s", env=env)
    else:
        result = bench.run("-s", env=env)
    assert "HANDOVER started" in result.ends, result.ends
    seen = open(bench.unix(record)).read().splitlines() if bench.exists(record) else []
    return result, seen, record


def test_installer_that_hands_over_keeps_its_files_until_the_other_process_ended(bench):
    result, seen, _ = handover_run(bench, 3000)
    # The launcher ended only after the reader had: it found its file 3 s after the installer had
    # ended, and the folder went once the reader was gone.
    assert seen == ["READ 1", "ENDING"], f"the reader's record at the launcher's end: {seen}"
    assert result.exit == 1, result.events
    assert temp_leftovers(bench) == [], temp_leftovers(bench)


def test_process_handed_over_to_that_outlives_the_limit_keeps_the_folder(bench):
    # The test launcher waits 3 s; the reader reads 8 s after the installer ended.
    result, seen, record = handover_run(bench, 8000, setup="setup_shortwait.exe")
    assert seen == [], f"the launcher waited for the reader beyond its limit: {seen}"
    assert result.exit == 1, result.events
    assert temp_leftovers(bench) == ["QUORVALE"], temp_leftovers(bench)
    assert wait_for(lambda: bench.exists(record) and "ENDING" in open(bench.unix(record)).read(),
                    30), "the reader never ended"
    assert open(bench.unix(record)).read().splitlines()[0] == "READ 1", "the folder was removed"
    clear_temp(bench)


def test_without_job_objects_the_folder_goes_when_the_installer_ended(bench):
    # NT 4.0 has no job objects: the launcher removes the folder once the installer has ended, as
    # it always did, and the reader handed over to finds its file gone.
    result, seen, record = handover_run(bench, 1000, setup="setup_faults.exe",
                                        env={"SETUP_FAULT": "no-jobs"})
    assert seen == [], f"the launcher waited for the reader: {seen}"
    assert result.exit == 1, result.events
    assert temp_leftovers(bench) == [], temp_leftovers(bench)
    assert wait_for(lambda: bench.exists(record) and "ENDING" in open(bench.unix(record)).read(),
                    30), "the reader never ended"
    assert open(bench.unix(record)).read().splitlines()[0] == "READ 0", "the folder stayed"


def test_launcher_started_in_a_job_waits_where_jobs_nest_and_goes_on_where_not(bench):
    # A deployment agent that runs the launcher in a job: where jobs nest (Windows 8 on), the
    # launcher's own job is inside the agent's and the reader finds its file; where they do not
    # (Windows 7 and earlier), the launcher cannot join one and removes the folder once the
    # installer has ended, as it does without job objects.
    result, seen, record = handover_run(bench, 1000, in_job=True)
    nests = [line for line in result.ends if line.startswith("NESTS ")]
    assert len(nests) == 1, result.ends
    assert result.exit == 1, result.events
    assert temp_leftovers(bench) == [], temp_leftovers(bench)
    if nests == ["NESTS 1"]:
        assert seen == ["READ 1", "ENDING"], f"jobs nest: the launcher waits for the reader: {seen}"
    else:
        assert seen == [], f"jobs do not nest: the launcher does not wait: {seen}"
        assert wait_for(lambda: bench.exists(record) and "ENDING" in open(bench.unix(record)).read(),
                        30), "the reader never ended"
