"""Start-up: help, debug mode, program directory, tags and long inputs."""
from harness import NOTICE

TITLE = "Tolvar Quorvalent"
USAGE = ("Tolvar Quorvalent Check 1.4",
         "Usage: setup [-s] [-d<directory>]\n\n  where <directory> is path to leave files behind.")
REFUSED = ("Quorvalent Check", "This program is not for use under this operating system.")


def expect(result, boxes, exit_code):
    assert result.boxes == boxes, f"boxes: expected {boxes}, got {result.boxes}"
    assert result.exit == exit_code, f"exit code: expected {exit_code}, got {result.exit}"


def test_help_shows_only_the_usage_box(harness):
    harness.package(tag_files=["wxp.tag"])
    for args in ["-h", "-H", "/h", "/H", "-s -h -dD:\\Out", "-dD:\\Out /H", "-dC:/hold"]:
        result = harness.run(args, debug=True)
        expect(result, [USAGE], 0)
        assert result.children == [], f"{args}: nothing may be started, got {result.children}"


def test_debug_tag_in_launch_directory_shows_debug_boxes(harness):
    harness.package()
    result = harness.run("-dD:\\Out", launch="E:\\launch", debug=True, version="win2k")
    expect(result, [(TITLE, "ProgramPointer: E:\\pkg\\setup.exe\n"),
                    (TITLE, "Current: E:\\launch\nRun: E:\\pkg\\"),
                    ("Tolvar Quorvalent: Output Directory", "D:\\Out"),
                    REFUSED], 0)


def test_debug_box_for_empty_output_value(harness):
    harness.package()
    result = harness.run("-s -d", debug=True, version="win2k")
    assert ("Tolvar Quorvalent: Output Directory", "") in result.boxes, result.boxes


def test_debug_tag_only_in_program_directory_is_ignored(harness):
    harness.package(tag_files=["debug.tag"])
    expect(harness.run("-s", launch="E:\\launch", version="win2k"), [REFUSED], 0)


def test_stamped_debug_tag_is_ignored(harness):
    harness.package(stamp=["debug.tag"])
    expect(harness.run("-s", version="win2k"), [REFUSED], 0)


def test_tags_and_package_are_found_in_program_directory(harness):
    harness.package(tag_files=["wxp.tag"])
    harness.write("E:\\launch\\unzip.exe", b"not a program")
    # Traced: were the children ever missing again, the trace says whether they started.
    result = harness.run("-s -dD:\\Out", launch="E:\\launch", trace=True)
    expect(result, [], 1)
    assert result.children, f"no child recorded; Wine started {result.started}"
    unzip = result.children[0]
    assert unzip["name"] == "unzip.exe" and unzip["cmd"].startswith("E:\\pkg\\unzip.exe "), unzip


def test_tag_file_in_launch_directory_does_not_count(harness):
    harness.package()
    harness.write("E:\\launch\\wxp.tag")
    expect(harness.run("-s", launch="E:\\launch"), [REFUSED], 0)
    harness.wipe("E:\\launch\\wxp.tag")


def test_stamp_window(harness):
    cases = [  # stamp, padding after it, supported
        (["wxp.tag"], 0, True),
        (["msi.tag ", "wxp.tag "], 0, True),   # a trailing space before CR LF
        (["WXP.TAG"], 0, False),               # the stamp is case-sensitive
        (["xwxp.tagx"], 0, True),              # no word boundaries
        (["wxp.tag"], 247, True),              # the name's first byte is byte 256 from the end
        (["wxp.tag"], 248, False),             # one byte further: outside the window
    ]
    for stamp, padding, supported in cases:
        harness.package(stamp=stamp, stamp_padding=padding)
        result = harness.run("-s -dD:\\Out")
        expected = ([], 1) if supported else ([REFUSED], 0)
        assert (result.boxes, result.exit) == expected, \
            f"stamp {stamp} + {padding} bytes: expected {expected}, got {result.boxes, result.exit}"


def test_long_command_lines_do_not_overflow(harness):
    harness.package(tag_files=["wxp.tag"])
    for length in (300, 30000):
        filler = "x" * length
        # -h at the very end of a long line is still found
        expect(harness.run(f"-s {filler} -h"), [USAGE], 0)
        # a -d value too long for a path: nothing is started, nothing cut is used
        result = harness.run(f"-s -dD:\\{filler}", debug=True)
        assert result.exit == 1603, result.exit
        assert result.children == [], f"a cut work directory must not be used: {result.children}"
        assert ("Tolvar Quorvalent: Path too long",
                "The output directory is too long; nothing was installed.") in result.boxes, \
            result.boxes


def test_long_program_directory(harness):
    # 240 characters of folder: each path fits, the command lines are longer than a path.
    folder = "E:\\" + "\\".join(["p" * 59] * 4)
    harness.package(folder=folder, tag_files=["wxp.tag"])
    result = harness.run("-s -dD:\\Out", folder=folder, debug=True)
    assert result.exit == 1, result.exit
    assert result.boxes[1] == (TITLE, f"Current: E:\\launch\nRun: {folder}\\"), result.boxes[1]
    assert [(c["name"], c["cwd"]) for c in result.children] == [
        ("unzip.exe", folder), ("SETUP.EXE", "D:\\Out")], result.children
    harness.wipe("E:\\" + "p" * 59)


def test_long_launch_directory(harness):
    launch = "E:\\" + "\\".join(["l" * 60] * 4)  # 246 characters
    harness.package(tag_files=["wxp.tag"])
    result = harness.run("-s -dD:\\Out", launch=launch, debug=True)
    assert result.boxes[:2] == [(TITLE, "ProgramPointer: E:\\pkg\\setup.exe\n"),
                                (TITLE, f"Current: {launch}\nRun: E:\\pkg\\")], result.boxes
    assert result.exit == 1 and result.children[0]["cwd"] == "E:\\pkg", result.events
    harness.wipe("E:\\" + "l" * 60)


def test_unusable_program_folder_stops_before_anything(harness):
    # The test build makes the program folder fail to become the current directory: going on
    # from the launch directory would run whatever unzip.exe lies there.
    harness.package(tag_files=["wxp.tag"], setup="setup_faults.exe")
    harness.write("E:\\launch\\unzip.exe", open(harness.exe("childrec.exe"), "rb").read())
    for debug in (False, True):
        result = harness.run("-s -dD:\\Out", env={"SETUP_FAULT": "program-dir"}, debug=debug)
        expected = [(TITLE, "ProgramPointer: E:\\pkg\\setup.exe\n"),
                    (TITLE, "The program directory cannot be used.")] if debug else []
        expect(result, expected, 0)
        assert result.children == [], f"debug {debug}: nothing may start: {result.children}"
    harness.wipe("E:\\launch\\unzip.exe")


def test_dll_search_leaves_out_the_package_folder(harness):
    # Wine loads uxtheme.dll at run time for the first box. Told to prefer a native copy, it takes
    # one from the program's folder while that folder is searched: a program that does not restrict
    # its DLL search loads the planted copy; the launcher must not.
    env = {"WINEDLLOVERRIDES": "mscoree,mshtml=;uxtheme=n,b"}
    harness.package(tag_files=["wxp.tag"])
    harness.write("E:\\pkg\\uxtheme.dll", open(harness.exe("plant.dll"), "rb").read())
    harness.write("E:\\pkg\\probe.exe", open(harness.exe("childrec.exe"), "rb").read())
    control = harness.run(cmd="E:\\pkg\\probe.exe", env=dict(env, BENCH_PROBE_BOX="probe"))
    assert "PLANTED E:\\pkg\\uxtheme.dll" in control.ends, \
        f"a program without the restriction must load the planted DLL: {control.ends}"
    result = harness.run("-h", env=env)
    expect(result, [USAGE], 0)
    assert not any(line.startswith("PLANTED") for line in result.ends), result.ends
