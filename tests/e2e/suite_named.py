"""A folder the caller names with -d, reused from package to package: only what this package's
extraction wrote runs; a -d value means to the launcher what it means to the extraction tool and
to Windows; and a program file whose stamp cannot be read stops the run instead of reading as a
package without tags."""
import os
import subprocess

from harness import WINE_START, wait_until

TITLE = "Tolvar Quorvalent"
FAILED = 1603
APPS = "C:\\Apps"


def script(mark):
    return f"@echo SCRIPT {mark}>>C:\\bench\\children.log\r\n"


def names(result):
    return [c["name"] for c in result.children]


def commands(result):
    return [(c["name"], c["cmd"], c["cwd"]) for c in result.children]


def scripts(result):
    return [line for line in result.ends if line.startswith("SCRIPT")]


def only_launcher_started(result):
    """With `trace`: Wine saw no process start after the launcher (the extraction tool included)."""
    return len(result.started) == 1 and result.started[0].lower().startswith("e:\\pkg\\setup.exe")


def test_reused_folder_runs_only_this_package(harness):
    # A leaves its installer and script in the folder; B (an installer, no script) and C (no
    # installer) must not run them.
    harness.wipe(APPS)
    harness.package(tag_files=["wxp.tag"], script=script("A"))
    a = harness.run(f"-s -d{APPS}")
    assert (names(a), scripts(a), a.exit) == (["unzip.exe", "SETUP.EXE"], ["SCRIPT A"], 1), \
        a.events + a.records
    harness.write(APPS + "\\keep.txt", "the caller's own file")

    harness.package(tag_files=["wxp.tag"])
    b = harness.run(f"-s -d{APPS}")
    assert commands(b) == [
        ("unzip.exe", f'E:\\pkg\\unzip.exe "E:\\pkg\\package.zip" -d {APPS}', "E:\\pkg"),
        ("SETUP.EXE", f"{APPS}\\SETUP.EXE -s -SMS", APPS)], commands(b)
    assert scripts(b) == [], f"A's script ran after B's installer: {b.ends}"
    assert b.exit == 1, b.events
    assert not harness.exists(APPS + "\\PostProcess.cmd"), "A's script is still there"
    assert harness.exists(APPS + "\\keep.txt"), "the rest of the folder must stay"

    harness.package(tag_files=["wxp.tag"], installer=False)
    c = harness.run(f"-s -d{APPS}")
    assert (names(c), scripts(c), c.exit) == (["unzip.exe"], [], FAILED), c.events + c.records
    assert not harness.exists(APPS + "\\SETUP.EXE") and harness.exists(APPS + "\\keep.txt")
    harness.wipe(APPS)


def test_what_stands_at_an_old_program_name(harness):
    # A folder or a file that cannot go stops the run before the extraction; a read-only old file
    # goes, and this package's installer runs.
    cases = [  # what is planted, the name, whether the run installs
        ("folder", "SETUP.EXE", False),
        ("folder", "PostProcess.cmd", False),
        ("read-only file", "SETUP.EXE", True),
        ("read-only file", "PostProcess.cmd", True),
    ]
    for kind, name, installs in cases:
        case = f"a {kind} named {name}"
        harness.wipe(APPS)
        harness.package(tag_files=["wxp.tag"], script=script("NEW"))
        planted = APPS + "\\" + name
        if kind == "folder":
            harness.write(planted + "\\inside.txt", "stays")
        else:
            harness.write(planted, "an earlier package's file")
            os.chmod(harness.unix(planted), 0o444)  # Wine shows it read-only
        for debug in (False, True):
            result = harness.run(f"-s -d{APPS}", debug=debug, trace=True)
            if installs:
                assert (names(result), scripts(result), result.exit) == \
                    (["unzip.exe", "SETUP.EXE"], ["SCRIPT NEW"], 1), \
                    f"{case}: {result.events + result.records}"
                assert open(harness.unix(planted), "rb").read() != b"an earlier package's file", \
                    f"{case}: the old file is still there"
                break  # the old file is gone; the debug run would meet none
            assert (result.children, result.exit) == ([], FAILED), f"{case}: {result.events}"
            assert only_launcher_started(result), f"{case}: started {result.started}"
            assert harness.exists(planted + "\\inside.txt"), f"{case}: the folder was changed"
            said = [text for title, text in result.boxes if name in text]
            assert bool(said) == debug, f"{case}, debug {debug}: {result.boxes}"
            if debug:
                assert "folder" in said[0] and "nothing was installed" in said[0], said
    harness.wipe(APPS)


def test_d_value_means_one_folder(harness):
    root_files = ["C:\\SETUP.EXE", "C:\\data.txt", "C:\\PostProcess.cmd"]
    harness.wipe("C:\\Out", *root_files)
    cases = [  # -d value, the folder it means (None: refused)
        ('" "', None),
        ('"   "', None),
        ('" ."', None),
        ('"C:\\Out "', "C:\\Out"),
        ("C:\\Out.", "C:\\Out"),
        ('"C:\\Out. ."', "C:\\Out"),
        ('"Out "', "C:\\Out"),
        ("C:\\Out\\sub\\..", "C:\\Out\\sub\\.."),
    ]
    for value, folder in cases:
        harness.package(tag_files=["wxp.tag"], script=script("RAN"))
        result = harness.run(f"-s -d{value}", trace=True)
        if folder is None:
            assert (result.children, result.exit) == ([], FAILED), f"-d{value}: {result.events}"
            assert only_launcher_started(result), f"-d{value}: started {result.started}"
            left = [path for path in root_files if harness.exists(path)]
            assert left == [], f"-d{value} wrote {left} into the root of C:"
            debug = harness.run(f"-s -d{value}", debug=True)
            assert (TITLE, "The output directory names no folder; nothing was installed.") in \
                debug.boxes and debug.exit == FAILED, f"-d{value}: {debug.boxes}"
            continue
        assert commands(result) == [
            ("unzip.exe", f'E:\\pkg\\unzip.exe "E:\\pkg\\package.zip" -d {folder}', "E:\\pkg"),
            ("SETUP.EXE", f"{folder}\\SETUP.EXE -s -SMS", "C:\\Out")], \
            f"-d{value}: {commands(result)}"
        assert (scripts(result), result.exit) == (["SCRIPT RAN"], 1), f"-d{value}: {result.events}"
        assert harness.exists("C:\\Out\\data.txt"), f"-d{value}: nothing in C:\\Out"
        assert [name for name in os.listdir(harness.unix("C:\\")) if name.startswith("Out")] == \
            ["Out"], f"-d{value}: {os.listdir(harness.unix('C:'))}"
        harness.wipe("C:\\Out")


def hold_program(harness, share, box):
    """Starts a process that opens E:\\pkg\\setup.exe for reading with `share` once the launcher
    shows the box `box` (left open by the harness), then presses it; returns it and its record."""
    record, until = "C:\\bench\\held.txt", harness.unreleased("C:\\bench\\letgo")
    harness.wipe(record)
    holder = subprocess.Popen([*WINE_START, harness.exe("sharehold.exe"), "E:\\pkg\\setup.exe", "r",
                               share, record, until, box], env=harness.env,
                              cwd=harness.unix("C:\\"))
    return holder, lambda: open(harness.unix(record)).read() if harness.exists(record) else ""


def test_unreadable_stamp_stops_the_run(harness):
    # The holder opens the launcher's own file once the launcher runs (before it, Wine would not
    # start the launcher at all) and before it reads its stamp: the box of the -d value comes just
    # before. Without read sharing the stamp cannot be read: exitcode.tag and wxp.tag are stamped,
    # so a launcher that took that for "no tags" would exit 0 (an undeclared Windows).
    value = '"C:\\Held"'
    cases = [  # the holder's share mode, whether the tags are read
        ("-", False),
        ("w", False),
        ("rwd", True),
        ("r", True),
    ]
    for share, readable in cases:
        harness.wipe("C:\\Held")
        harness.package(stamp=["wxp.tag", "exitcode.tag"])
        holder, record = hold_program(harness, share, value)
        try:
            result = harness.run(f"-s -d{value}", debug=True, trace=True, leave=(value,),
                                 env={"BENCH_SETUP_RC": "3010"})
        finally:
            harness.release("C:\\bench\\letgo")
            holder.wait(timeout=60)
        case = f"held sharing {share}"
        assert record().split() == ["HELD", "RELEASED"], f"{case}: {record()!r}"
        if readable:
            # exitcode.tag read: the installer's own code is handed on
            assert (names(result), result.exit) == (["unzip.exe", "SETUP.EXE"], 3010), \
                f"{case}: {result.events}"
            continue
        assert (result.children, result.exit) == ([], FAILED), f"{case}: {result.events}"
        assert only_launcher_started(result), f"{case}: started {result.started}"
        # ERROR_SHARING_VIOLATION
        assert (TITLE, "The program file's tags cannot be read; nothing was installed. "
                "(error 32)") in result.boxes, f"{case}: {result.boxes}"
        assert not harness.exists("C:\\Held\\SETUP.EXE"), f"{case}: extracted"
    harness.wipe("C:\\Held")
