"""What the exit code tells a deployment tool: a failed or unfinished extraction runs nothing and
exits 1603, exitcode.tag hands on the installer's own code (and 1633 for a Windows the package does
not declare), and a launcher on a window station nobody can see shows no box and still ends."""
from harness import NOTICE, clear_temp, temp_leftovers, write_damaged_archive

TITLE = "Tolvar Quorvalent"
SCRIPT = '@echo SCRIPT "%CD%">>C:\\bench\\children.log\r\n'
FAILED = 1603
NOT_SUPPORTED = 1633


def names(result):
    return [c["name"] for c in result.children]


def test_extraction_exit_code_decides(harness):
    # 0 and 1 (warnings) mean every entry is there; any other code leaves a folder that must not
    # run, whether it is the temporary one (removed) or a kept one.
    cases = [(rc, "-s") for rc in ("0", "1", "2", "9", "50", "3221225477")] + \
        [(rc, "-s -dD:\\Out") for rc in ("1", "9")]
    for rc, args in cases:
        installs = rc in ("0", "1")
        clear_temp(harness)
        harness.package(tag_files=["wxp.tag"], script=SCRIPT)
        result = harness.run(args, env={"BENCH_UNZIP_RC": rc})
        case = f"unzip exits {rc}, '{args}'"
        if installs:
            assert names(result) == ["unzip.exe", "SETUP.EXE"], f"{case}: {result.children}"
            assert len(result.ends) == 1 and result.ends[0].startswith("SCRIPT"), \
                f"{case}: {result.ends}"
            assert result.exit == 1, f"{case}: {result.events}"
        else:
            assert names(result) == ["unzip.exe"], f"{case}: {result.children}"
            assert result.ends == [], f"{case}: the script ran: {result.ends}"
            assert result.exit == FAILED, f"{case}: {result.events}"
        assert temp_leftovers(harness) == [], f"{case}: temporary folder left"


def test_failed_extraction_says_why_in_debug_mode(harness):
    harness.package(tag_files=["wxp.tag"])
    result = harness.run("-s -dD:\\Out", env={"BENCH_UNZIP_RC": "9"}, debug=True)
    assert result.boxes[-1] == (TITLE, "The extraction failed with exit code 9; nothing was "
                                "installed."), result.boxes
    assert not any(t == "Running app" for t, _ in result.boxes), result.boxes
    assert result.exit == FAILED, result.events


def test_kept_folder_with_older_installer_never_runs_it(harness):
    # The named folder holds an older SETUP.EXE; this extraction wrote nothing.
    for how, env, real in (("stand-in exits 9", {"BENCH_UNZIP_RC": "9"}, False),
                           ("package.zip missing", {}, True),
                           ("package.zip truncated", {}, True)):
        harness.package(tag_files=["wxp.tag"], script=SCRIPT, real_zip=real,
                        zip_file=how != "package.zip missing")
        if how == "package.zip truncated":
            archive = harness.unix("E:\\pkg\\package.zip")
            data = open(archive, "rb").read()
            open(archive, "wb").write(data[:len(data) // 2])
        harness.write("D:\\Kept\\SETUP.EXE", open(harness.exe("childrec.exe"), "rb").read())
        harness.write("D:\\Kept\\PostProcess.cmd", SCRIPT)
        result = harness.run("-s -dD:\\Kept", env=env)
        assert names(result) == ["unzip.exe"], f"{how}: {result.children}"
        assert not any(e.startswith("SCRIPT") for e in result.ends), f"{how}: {result.ends}"
        if real:
            rc = int(result.ends[0].rpartition("=")[2])
            assert rc not in (0, 1), f"{how}: unzip.exe said success: {result.ends}"
        assert result.exit == FAILED, f"{how}: {result.events}"


def test_damaged_last_entry_runs_nothing_from_partial_folder(harness):
    # SETUP.EXE and PostProcess.cmd are written before the damaged entry is reached.
    harness.package(tag_files=["wxp.tag"], real_zip=True)
    write_damaged_archive(harness, before=[("PostProcess.cmd", SCRIPT)])
    for args in ("-s", "-s -dD:\\Out"):
        clear_temp(harness)
        result = harness.run(args)
        assert names(result) == ["unzip.exe"], f"'{args}': {result.children}"
        assert int(result.ends[0].rpartition("=")[2]) not in (0, 1), result.ends
        assert not any(e.startswith("SCRIPT") for e in result.ends), result.ends
        assert result.exit == FAILED, f"'{args}': {result.events}"
        assert temp_leftovers(harness) == [], "the temporary folder must be removed"
    assert harness.exists("D:\\Out\\SETUP.EXE"), \
        "the test needs SETUP.EXE written before the damage"


def test_no_extraction_tool_stops_after_its_box(harness):
    harness.package(tag_files=["wxp.tag"], unzip=False, script=SCRIPT)
    for args in ("-s", "-s -dD:\\Out"):
        clear_temp(harness)
        result = harness.run(args, debug=True)
        assert result.children == [] and result.ends == [], f"'{args}': {result.children}"
        assert result.boxes[-1] == (TITLE, "Program Exec Failed."), f"'{args}': {result.boxes}"
        assert result.exit == FAILED, f"'{args}': {result.events}"
        assert temp_leftovers(harness) == [], f"'{args}': temporary folder left"


def test_archive_without_installer_fails(harness):
    harness.package(tag_files=["wxp.tag"], installer=False, script=SCRIPT)
    result = harness.run("-s -dD:\\Out", debug=True)
    assert names(result) == ["unzip.exe"] and result.ends == [], result.children + result.ends
    assert result.boxes[-1] == (TITLE, "Program Exec failed with rc = 2."), result.boxes
    assert result.exit == FAILED, result.events


def test_exitcode_tag_hands_on_installer_code(harness):
    cases = [("file", "0", False), ("file", "3010", True), ("file", "1603", False),
             ("file", "1641", True), ("stamp", "3010", False), ("stamp", "0", True)]
    for where, rc, msi in cases:
        tags = ["wxp.tag"] + (["msi.tag"] if msi else [])
        if where == "file":
            harness.package(tag_files=tags + ["exitcode.tag"], script=SCRIPT)
        else:
            harness.package(tag_files=tags, stamp=["exitcode.tag"], script=SCRIPT)
        result = harness.run("-s -dD:\\Out", env={"BENCH_SETUP_RC": rc})
        case = f"exitcode.tag as a {where}, installer exits {rc}, msi.tag {msi}"
        switches = "/qn REBOOT=ReallySuppress" if msi else "-s -SMS"
        assert [c["cmd"] for c in result.children][1:] == \
            [f"D:\\Out\\SETUP.EXE {switches}"], f"{case}: {result.children}"
        assert result.ends == ['SCRIPT "D:\\Out"'], f"{case}: the script still runs"
        assert result.exit == int(rc), f"{case}: {result.events}"
    # Without the tag the installer's code is not read.
    harness.package(tag_files=["wxp.tag"])
    result = harness.run("-s -dD:\\Out", env={"BENCH_SETUP_RC": "3010"})
    assert result.exit == 1, result.events


def test_exitcode_tag_codes_of_the_stops(harness):
    harness.package(tag_files=["w2k.tag", "exitcode.tag"])
    result = harness.run("-s")
    assert result.boxes == [("Quorvalent Check", "This program is not for use under this "
                             "operating system.")], result.boxes
    assert result.exit == NOT_SUPPORTED and result.children == [], result.events
    result = harness.run("-h")
    assert result.exit == 0, result.events
    harness.package(tag_files=["wxp.tag", "exitcode.tag"])
    result = harness.run("-s -dD:\\Out", env={"BENCH_UNZIP_RC": "9"})
    assert names(result) == ["unzip.exe"] and result.exit == FAILED, result.events
    harness.package(tag_files=["w2k.tag"])
    assert harness.run("-s").exit == 0


def test_hidden_window_station_shows_no_box_and_ends(harness):
    # A box there would wait for ever: the harness would time the run out.
    harness.package(tag_files=["w2k.tag"])
    result = harness.run("-s", station="hidden", timeout=30)
    assert not result.timed_out and result.exit == 0, result.events
    harness.package(tag_files=["w2k.tag", "exitcode.tag"])
    result = harness.run("-s", station="hidden", timeout=30)
    assert not result.timed_out and result.exit == NOT_SUPPORTED, result.events
    result = harness.run("-h", station="hidden", timeout=30)
    assert not result.timed_out and result.exit == 0, result.events
    # Debug mode, interactive: every debug box and the notice are skipped, the package installs.
    clear_temp(harness)
    harness.package(tag_files=["wxp.tag"], script=SCRIPT)
    result = harness.run("", station="hidden", debug=True, timeout=30)
    assert not result.timed_out and result.exit == 1, result.events
    assert names(result) == ["unzip.exe", "SETUP.EXE"], result.children
    assert result.children[0]["notice"] == "0", "no notice where nobody sees it"
    assert len(result.ends) == 1 and result.ends[0].startswith("SCRIPT"), result.ends
    assert temp_leftovers(harness) == [], "the temporary folder must be removed"
    # The harness sees boxes on the visible station: the same run there shows them.
    result = harness.run("", debug=True)
    assert (TITLE, NOTICE) in result.boxes and len(result.boxes) > 5, result.boxes


def test_extraction_outliving_wait_starts_nothing(harness):
    # The short-wait build gives each child 3 s; the extraction takes 6 s.
    clear_temp(harness)
    harness.package(tag_files=["wxp.tag"], script=SCRIPT, setup="setup_shortwait.exe")
    result = harness.run("-s", env={"BENCH_UNZIP_SLEEP": "6000"}, debug=True)
    assert names(result) == ["unzip.exe"], result.children
    assert (TITLE, "The extraction did not end within the wait limit; nothing was installed.") \
        in result.boxes, result.boxes
    assert result.exit == FAILED, result.events
    assert temp_leftovers(harness) == ["QUORVALE"], "the extraction may still write there"
    assert harness.await_child_line("END UNZIP|0", 30), "the extraction tool did not end"
    assert not any(e.startswith("SCRIPT") for e in harness.child_log()), harness.child_log()
    clear_temp(harness)


def test_exitcode_tag_waits_past_the_limit(harness):
    # The installer takes 5 s against the short build's 3 s limit, and is waited for.
    harness.package(tag_files=["wxp.tag", "exitcode.tag"], script=SCRIPT,
                    setup="setup_shortwait.exe")
    result = harness.run("-s -dD:\\Out",
                         env={"BENCH_SETUP_SLEEP": "5000", "BENCH_SETUP_RC": "3010"})
    assert result.ends == ["END SETUP|1", 'SCRIPT "D:\\Out"'], result.ends
    assert result.exit == 3010, result.events
