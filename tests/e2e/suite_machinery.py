"""The machinery under the installation: version gate, child-process runner, tree removal and
copy notice."""
import os
import subprocess
import threading

from harness import NOTICE, VERSION_TAGS, WINE_START, remove_tree, snapshot, wait_until

TITLE = "Tolvar Quorvalent"
REFUSED = ("Quorvalent Check", "This program is not for use under this operating system.")
ALL_TAGS = ["nt4.tag", "w2k.tag", "wxp.tag", "s23.tag", "x64.tag", "vst.tag"]
SCRIPT = "@echo SCRIPT %CD%>>C:\\bench\\children.log\r\n"

VERSIONS = [version for version, _ in VERSION_TAGS]


def runs(result):
    return result.exit == 1 and REFUSED not in result.boxes and len(result.children) >= 1


def refused(result):
    return result.boxes == [REFUSED] and result.exit == 0 and result.children == []


def test_version_gate(harness):
    for version in VERSIONS:
        tag = harness.tag_for(version)
        harness.package(tag_files=[tag])
        result = harness.run("-s -dD:\\Out", version=version)
        assert runs(result), f"{version} with {tag}: expected to run, got {result.events}"
        others = [t for t in ALL_TAGS if t != tag]
        harness.package(tag_files=others[:3], stamp=others[3:])
        result = harness.run("-s -dD:\\Out", version=version)
        assert refused(result), f"{version} without {tag}: expected refusal, got {result.events}"


def test_version_without_a_tag_is_refused_whatever_the_tags(harness):
    # Wine also emulates 3.51 and 3.1: no tag names them, so every tag at once does not help.
    harness.package(tag_files=ALL_TAGS[:3], stamp=ALL_TAGS[3:])
    for version in ("nt351", "win31"):
        result = harness.run("-s -dD:\\Out", version=version)
        assert refused(result), f"{version}: expected refusal, got {result.events}"


def test_xp_and_vista_package(harness):
    harness.package(stamp=["wxp.tag", "vst.tag"])
    for version in VERSIONS:
        result = harness.run("-s -dD:\\Out", version=version)
        expected = version in ("winxp", "vista", "win7", "win8", "win10")
        assert (runs if expected else refused)(result), \
            f"{version}: expected {'run' if expected else 'refusal'}, got {result.events}"


def test_launch_profiles(harness):
    harness.package(tag_files=["wxp.tag"], script=SCRIPT)
    result = harness.run("-s -dD:\\Work")
    unzip, setup = result.children
    # STARTF_USESHOWWINDOW, and STARTF_USESTDHANDLES (0x100): its output goes into the log.
    assert (unzip["name"], unzip["cwd"], unzip["title"], unzip["flags"], unzip["show"]) == \
        ("unzip.exe", "E:\\pkg", "Unzip Files", "0x101", "6"), unzip
    assert (setup["name"], setup["cwd"], setup["title"], setup["flags"]) == \
        ("SETUP.EXE", "D:\\Work", "External Program", "0x0"), setup
    assert result.ends == ["SCRIPT D:\\Work"], result.ends


def test_missing_programs_in_debug_mode(harness):
    # No extraction tool: its box is the last, since nothing may run from an unextracted folder.
    harness.package(tag_files=["wxp.tag"], unzip=False)
    result = harness.run("-s -dD:\\Work", debug=True)
    assert result.boxes[-1] == (TITLE, "Program Exec Failed."), result.boxes
    assert result.exit == 1603, result.events
    # No installer in the archive: the directory is back after the extraction, so the installer
    # stage saves the program directory.
    harness.package(tag_files=["wxp.tag"], installer=False)
    result = harness.run("-s -dD:\\Work", debug=True)
    assert result.boxes[-1] == (TITLE, "Program Exec failed with rc = 2."), result.boxes
    saved = [text for title, text in result.boxes if title == "Directory into Run"]
    assert saved == ["E:\\pkg"], result.boxes
    assert result.exit == 1603, result.events


def test_missing_programs_are_silent_without_debug(harness):
    for kind in ("unzip", "installer"):
        harness.package(tag_files=["wxp.tag"], **{kind: False})
        result = harness.run("-s -dD:\\Work")
        assert result.boxes == [] and result.exit == 1603, f"no {kind}: {result.events}"


def test_directory_restored_for_msi_tag_lookup(harness):
    # "msi.tag" lies only in the program directory: it is found after the extraction ran in
    # another directory only if the runner put the current directory back.
    harness.package(tag_files=["wxp.tag", "msi.tag"])
    result = harness.run("-s -dD:\\Work")
    assert result.children[1]["cmd"] == "D:\\Work\\SETUP.EXE /qn REBOOT=ReallySuppress", \
        result.children


def test_primary_thread_end_counts_as_finished(harness):
    # The installer's primary thread ends at once; a second thread keeps its process alive until
    # the script has run (it creates the release file), at most 30 s. A launcher that waited for
    # the process instead would start the script only after that thread gave up.
    release = harness.unreleased()
    harness.package(tag_files=["wxp.tag"], script=SCRIPT + f"@echo released>{release}\r\n")
    result = harness.run("-s -dD:\\Work",
                         env={"BENCH_SETUP_THREAD": "30000", "BENCH_SETUP_UNTIL": release})
    assert result.ends[:1] == ["SCRIPT D:\\Work"], result.ends
    assert harness.await_child_line("END SETUP|thread", 30), "the installer's process did not go on"
    assert harness.child_log()[-2:] == ["SCRIPT D:\\Work", "END SETUP|thread"], \
        f"the script ran while the installer's second thread kept it alive: {harness.child_log()}"


def test_waits_for_child_within_limit(harness):
    harness.package(tag_files=["wxp.tag"], script=SCRIPT)
    result = harness.run("-s -dD:\\Work", env={"BENCH_SETUP_SLEEP": "2000"})
    assert result.ends == ["END SETUP|1", "SCRIPT D:\\Work"], result.ends


def test_wait_limit_runs_out(harness):
    # The short-wait build gives each child 3 s; the installer runs until the harness releases it
    # (at most 60 s), so it is still running whatever the machine's speed.
    release = harness.unreleased()
    harness.package(tag_files=["wxp.tag"], script=SCRIPT, setup="setup_shortwait.exe")
    result = harness.run("-s -dD:\\Work",
                         env={"BENCH_SETUP_SLEEP": "60000", "BENCH_SETUP_UNTIL": release})
    assert result.exit == 1 and result.ends[:1] == ["SCRIPT D:\\Work"], result.events + result.ends
    # The launcher waited out the 3 s limit (measured inside Wine), then ran the script.
    assert result.took_ms >= 2900, f"the launcher should wait out the 3 s limit: {result.took_ms} ms"
    harness.release()
    assert harness.await_child_line("END SETUP|1", 30), "the installer should end by itself later"
    harness.await_exit("SETUP.EXE")


def notice_up_at_extraction(result):
    """Asserts the notice was up when the extraction started. The launcher waits at most 5 s for
    its notice to come up: when the extraction started later than that after the launcher, the
    machine was too slow for this run to prove anything, and the message says so."""
    unzip = result.children[0]
    if unzip["notice"] != "1":
        late = int(unzip["tick"]) - result.start_tick
        assert late < 5000, f"not proved: the extraction started {late} ms after the launcher, " \
            "past the launcher's 5 s bound for its notice (the machine was too slow)"
        assert False, f"the notice must be up before extraction starts ({late} ms after start)"


def test_notice_shown_and_closed(harness):
    harness.package(tag_files=["wxp.tag"])
    for extraction_ms in ("0", "2000"):
        result = harness.run("", env={"BENCH_UNZIP_SLEEP": extraction_ms})
        # Everything the run recorded goes with a failure: whether the extraction tool saw the
        # notice up, when each child started, and the harness's own events.
        assert result.boxes == [(TITLE, NOTICE)], \
            f"{extraction_ms} ms: {result.boxes}; children {result.children}; {result.events}"
        assert result.gone == [(TITLE, NOTICE)], f"{extraction_ms} ms: notice not closed"
        unzip, setup = result.children
        notice_up_at_extraction(result)
        assert setup["notice"] == "0", "the notice must be gone before the installer starts"


def test_no_notice_in_silent_mode(harness):
    harness.package(tag_files=["wxp.tag"])
    result = harness.run("-s")
    assert result.boxes == [] and result.children[0]["notice"] == "0", result.events


def test_user_closes_notice_during_extraction(harness):
    # The harness presses OK on the notice as soon as it is up, while the extraction (1.5 s) runs.
    harness.package(tag_files=["wxp.tag"])
    result = harness.run("", leave=(), env={"BENCH_UNZIP_SLEEP": "1500"})
    assert result.boxes == [(TITLE, NOTICE)] and result.gone == [], result.events
    assert [c["name"] for c in result.children] == ["unzip.exe", "SETUP.EXE"], result.children
    assert result.exit == 1 and not result.timed_out, result.events
    # The launcher goes on when the extraction ends: it must not then wait out its 5 s bound for
    # a notice that is already gone. Measured inside Wine, from the extraction's end (its start
    # plus 1.5 s) to the installer's start: a launcher that waited out the bound cannot come in
    # under 5000 ms; one that did not needs a process start (0.1 s idle, 2 s on a loaded machine).
    unzip, setup = result.children
    gap = int(setup["tick"]) - int(unzip["tick"]) - 1500
    assert gap < 5000, f"the installer started {gap} ms after the extraction ended"


def test_notice_close_spares_other_process_box(harness):
    harness.package(tag_files=["wxp.tag"])
    harness.write("C:\\bench\\otherbox.exe", open(harness.exe("childrec.exe"), "rb").read())
    other, _ = harness.wine(["C:\\bench\\otherbox.exe"], "otherbox",
                            env=dict(harness.env, BENCH_OTHERBOX_BOX="another program's box",
                                   BENCH_LOG="C:\\bench\\other.log"))
    try:
        # the launcher starts only once the other program's box is on screen
        result = harness.run("", leave=(NOTICE, "another program's box"),
                             await_box="another program's box")
        assert "AWAITED another program's box" in result.events, result.events
        assert result.gone == [(TITLE, NOTICE)], f"only the notice may be closed: {result.gone}"
        assert other.poll() is None, "the other program's box was closed"
    finally:
        # Ended and awaited: a box left on screen would be the next test's first box. Each of
        # these tests also gives its box a text of its own.
        other.kill()
        other.wait(timeout=30)


def test_notice_close_spares_box_that_comes_up_during_extraction(harness):
    # The other way round: another program's box of the same title comes up over the notice while
    # the extraction runs, so it is the first such window a search by title would find.
    # The extraction starts the other program only once it runs (the notice is then up) and ends
    # only once that program's box is on screen (at most 30 s), whatever the machine's speed.
    harness.package(tag_files=["wxp.tag"])
    harness.write("C:\\bench\\otherbox.exe", open(harness.exe("childrec.exe"), "rb").read())
    # The children's log of an earlier test holds an extraction's start too: gone before the
    # thread looks, so that only this run's extraction starts the other program.
    harness.wipe("C:\\bench\\children.log")
    other, missed = [], []

    def start_other():
        try:
            wait_until(lambda: any(line.startswith("CHILD unzip.exe") for line in harness.child_log()),
                       60, "the extraction to start")
        except AssertionError as error:
            missed.append(str(error))  # the run fails on its own then; nothing to start
            return
        other.append(harness.wine(
            ["C:\\bench\\otherbox.exe"], "otherbox",
            env=dict(harness.env, BENCH_OTHERBOX_BOX="another program's box, up late",
                     BENCH_LOG="C:\\bench\\other.log"))[0])
    later = threading.Thread(target=start_other)
    later.start()
    try:
        result = harness.run("", leave=(NOTICE, "another program's box, up late"),
                             env={"BENCH_UNZIP_AWAIT": "another program's box, up late"})
        later.join()
        assert other, f"the other program was never started: {missed}; {result.events}"
        assert "AWAITED UNZIP|1" in result.ends, \
            f"the other program's box must come up during the extraction: {result.ends}"
        notice_up_at_extraction(result)
        # The order is made by the test: the other program starts only once the extraction runs
        # with the notice up (checked above), and the extraction ends only once its box is up.
        # The driver's own record of the two is not evidence of that order: it polls, and on a
        # loaded machine it once recorded the later box first (the extraction's record showed the
        # notice up before the other program was started).
        texts = sorted(text for _, text in result.boxes)
        assert texts == sorted([NOTICE, "another program's box, up late"]), \
            f"boxes: {result.boxes}; {result.events}; {result.children}"
        assert result.gone == [(TITLE, NOTICE)], f"only the notice may be closed: {result.gone}"
        assert other[0].poll() is None, "the other program's box was closed"
    finally:
        later.join()
        for process in other:
            process.kill()
            process.wait(timeout=30)


def test_extraction_waits_for_the_notice(harness):
    # The test build puts the box up 700 ms late: the extraction still starts only once it is on
    # screen, and the installer only once it is closed.
    harness.package(tag_files=["wxp.tag"], setup="setup_faults.exe")
    result = harness.run("", env={"SETUP_FAULT": "slow-notice"})
    unzip, setup = result.children
    notice_up_at_extraction(result)
    assert setup["notice"] == "0", "the notice must be gone before the installer starts"
    assert result.gone == [(TITLE, NOTICE)], result.events


def test_long_current_directory_is_restored(harness):
    # 256 characters: longer than a 254-character save buffer would hold.
    long_dir = "C:\\" + "\\".join(["r" * 62] * 3 + ["r" * 64])
    assert len(long_dir) == 256, len(long_dir)
    os.makedirs(harness.unix(long_dir), exist_ok=True)
    harness.write("C:\\bench\\child\\tool.exe", open(harness.exe("childrec.exe"), "rb").read())
    try:
        for profile in ("program", "extraction"):
            for command, result in (("C:\\bench\\child\\tool.exe", 0),
                                    ("C:\\bench\\child\\missing.exe", 2)):
                out = subprocess.run([*WINE_START, harness.exe("runnertest.exe"), profile, long_dir,
                                      "C:\\bench\\child", command], env=harness.env, timeout=60,
                                     capture_output=True).stdout.decode("latin-1").splitlines()
                assert out == [f"RESULT {result}", f"CWD {long_dir}"], f"{profile} {command}: {out}"
    finally:
        harness.wipe("C:\\" + "r" * 62, "C:\\bench\\child")


def tree(harness, root, layout):
    """Lays out files and folders under `root`: entries 'dir/', 'file', 'file:ro'."""
    harness.wipe(root)
    for entry in layout:
        path, _, mode = entry.partition(":")
        unix = harness.unix(root + "\\" + path.replace("/", "\\"))
        if path.endswith("/"):
            os.makedirs(unix, exist_ok=True)
            continue
        os.makedirs(os.path.dirname(unix), exist_ok=True)
        with open(unix, "w") as f:
            f.write(path)
        if mode == "ro":
            os.chmod(unix, 0o444)


def test_tree_removal_clears_attributes_at_every_depth(harness):
    root = "C:\\t"
    tree(harness, root, ["a.txt:ro", "d1/b.txt:ro", "d1/d2/c.txt:ro", "d1/d2/d3/e.txt:ro",
                          ".hidden/f.txt:ro", ".hidden/.inner/g.txt", ".hidden-file", "empty/"])
    remove_tree(harness, root)
    assert not harness.exists("C:\\t"), f"left: {sorted(snapshot(harness, root))}"


def test_tree_removal_never_enters_links(harness):
    tree(harness, "C:\\outside", ["keep.txt", "keep-ro.txt:ro", "sub/deep.txt"])
    before = snapshot(harness, "C:\\outside")
    tree(harness, "C:\\t", ["a.txt:ro", "d1/b.txt", "d1/links/x.txt", "d2/c.txt"])
    os.symlink(harness.unix("C:\\outside"), harness.unix("C:\\t\\d1\\links\\out"))
    remove_tree(harness, "C:\\t")
    assert snapshot(harness, "C:\\outside") == before, "the link's target was changed"
    left = sorted(snapshot(harness, "C:\\t"))
    # the link stays, and with it the folders above it; everything else goes
    assert left == ["d1", os.path.join("d1", "links"), os.path.join("d1", "links", "out")], left
    harness.wipe("C:\\t", "C:\\outside")


def test_tree_removal_of_nothing(harness):
    tree(harness, "C:\\bench\\cwd", ["stay.txt", "sub/stay.txt"])
    remove_tree(harness, "", cwd="C:\\bench\\cwd")
    remove_tree(harness, "C:\\does\\not\\exist", cwd="C:\\bench\\cwd")
    assert sorted(snapshot(harness, "C:\\bench\\cwd")) == ["stay.txt", "sub",
                                                        os.path.join("sub", "stay.txt")]
