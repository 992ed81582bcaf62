"""Folders named in any script: the package folder, the temporary-files path and the -d folder.
The launcher works in the ANSI code page (1252 here); a name that code page cannot spell must be
reached through its short form, never through "?" or a look-alike ("Łódź" as "Lódz") that names
another folder, and where there is no short form the run stops and says so."""
from harness import temp_leftovers

TITLE = "Tolvar Quorvalent"
# Wine reads Unix file names in the locale's encoding: UTF-8 here, so any name can be laid out.
UTF8 = {"LANG": "C.UTF-8"}
LODZ, LOOK_ALIKE = "Łódź", "Lódz"


def ascii_only(path):
    return all(ord(c) < 128 for c in path)


def short_form_of(path, cwd):
    """`cwd` names `path` through a short form: plain ASCII, a different spelling, and the folder
    the launcher worked in is the real one (checked by the caller from the files there)."""
    assert ascii_only(cwd) and "?" not in cwd and cwd != path, \
        f"{path} must be used through its short form, got {cwd!r}"


def installed(result):
    return [c["name"] for c in result.children] == ["unzip.exe", "SETUP.EXE"] and result.exit == 1


def test_package_folder_in_another_script_installs(harness):
    for folder in ("E:\\пакет", "E:\\安装", f"E:\\{LODZ}"):
        # A package at the look-alike of the folder's name must not be the one installed.
        harness.package(folder=f"E:\\{LOOK_ALIKE}", tag_files=["wxp.tag"])
        harness.package(folder=folder, tag_files=["wxp.tag"])
        for args in ("-s -dD:\\Out", ""):  # deployed, and double-clicked
            result = harness.run(args, folder=folder, env=UTF8)
            assert installed(result), f"{folder} {args!r}: {result.events}"
            unzip = result.children[0]
            short_form_of(folder, unzip["cwd"])
            assert unzip["cmd"].startswith(unzip["cwd"] + "\\unzip.exe \"" + unzip["cwd"] +
                                           "\\package.zip\""), unzip["cmd"]
        harness.wipe(folder, f"E:\\{LOOK_ALIKE}")


def test_folders_the_code_page_spells_are_used_as_they_are(harness):
    harness.package(folder="E:\\Zoë", tag_files=["wxp.tag"])
    temp = "C:\\Temp\\Zoë\\"
    harness.wipe("C:\\Temp")
    result = harness.run("-s", folder="E:\\Zoë", env=UTF8, setenv={"TEMP": temp, "TMP": temp})
    assert installed(result), result.events
    assert [c["cwd"] for c in result.children] == ["E:\\Zoë", temp + "QUORVALE"], result.children
    assert temp_leftovers(harness, temp) == [], "the temporary folder is removed"
    result = harness.run("-s -dD:\\Zoë", folder="E:\\Zoë", env=UTF8)
    assert installed(result), result.events
    assert result.children[1]["cwd"] == "D:\\Zoë", result.children
    assert harness.exists("D:\\Zoë\\data.txt")
    harness.wipe("E:\\Zoë", "D:\\Zoë", "C:\\Temp")


def test_temporary_path_in_another_script_is_used_and_removed(harness):
    harness.package(tag_files=["wxp.tag"])
    for temp in ("C:\\Users\\Дмитрий\\AppData\\Local\\Temp\\", f"C:\\Temp\\Pawe\u0142\\"):
        harness.wipe("C:\\Users\\Дмитрий", "C:\\Temp")
        harness.write(temp + "keep.txt", "")
        result = harness.run("-s", env=UTF8, setenv={"TEMP": temp, "TMP": temp})
        assert installed(result), f"{temp}: {result.events}"
        work = result.children[1]["cwd"]
        short_form_of(temp, work)
        assert work.endswith("\\QUORVALE"), work
        assert temp_leftovers(harness, temp) == [], f"{temp}: the work folder is removed"
        assert harness.exists(temp + "keep.txt")
    # The look-alike "C:\Temp\Pawel" is a folder nobody named: it must never be made.
    assert not harness.exists("C:\\Temp\\Pawel"), "a folder nobody named was created"
    # A temporary path that does not exist yet is created under its own name.
    temp = "C:\\Temp\\Новый\\"
    harness.wipe("C:\\Temp")
    result = harness.run("-s", env=UTF8, setenv={"TEMP": temp, "TMP": temp})
    assert installed(result), result.events
    assert harness.exists(temp) and temp_leftovers(harness, temp) == [], result.children
    harness.wipe("C:\\Users\\Дмитрий", "C:\\Temp")


def test_output_folder_in_another_script_is_the_one_named(harness):
    harness.package(tag_files=["wxp.tag"])
    for out in (f"D:\\{LODZ}", "D:\\Работа", "D:\\安装\\Работа", "D:\\Работа ва"):
        quoted = f'-s -d"{out}"'
        for args in ((quoted,) if " " in out else (f"-s -d{out}", quoted)):
            harness.wipe("D:\\" + out.split("\\")[1], f"D:\\{LOOK_ALIKE}")
            if out.count("\\") > 1:  # the folder above a named one is the caller's to make
                harness.write(out.rsplit("\\", 1)[0] + "\\keep.txt", "")
            result = harness.run(args, env=UTF8)
            assert installed(result), f"{args}: {result.events}"
            short_form_of(out, result.children[1]["cwd"])
            assert harness.exists(out + "\\data.txt") and harness.exists(out + "\\SETUP.EXE"), \
                f"{args}: the package must be in {out} itself"
            assert not harness.exists(f"D:\\{LOOK_ALIKE}"), f"{args}: files went to a look-alike"
        harness.wipe("D:\\" + out.split("\\")[1])


def test_package_folder_and_temporary_path_both_in_another_script(harness):
    folder, temp = "E:\\пакет", "C:\\Users\\Дмитрий\\AppData\\Local\\Temp\\"
    harness.package(folder=folder, tag_files=["wxp.tag"])
    harness.wipe("C:\\Users\\Дмитрий")
    harness.write(temp + "keep.txt", "")
    result = harness.run("-s", folder=folder, env=UTF8, setenv={"TEMP": temp, "TMP": temp})
    assert installed(result), result.events
    short_form_of(folder, result.children[0]["cwd"])
    short_form_of(temp, result.children[1]["cwd"])
    assert temp_leftovers(harness, temp) == [], "the work folder is removed"
    harness.wipe(folder, "C:\\Users\\Дмитрий")


def test_without_short_names_the_run_stops_and_says_why(harness):
    # The test build stands for a volume with short names turned off: a name the code page cannot
    # spell then has no usable form, and nothing may start in a folder nobody named.
    env = dict(UTF8, SETUP_FAULT="no-short-names")
    folder = "E:\\пакет"
    harness.package(folder=folder, tag_files=["wxp.tag"], setup="setup_faults.exe")
    for debug in (False, True):
        result = harness.run("-s -dD:\\Out", folder=folder, env=env, debug=debug)
        boxes = [(TITLE, "ProgramPointer: E:\\?????\\setup.exe\n"),
                 (TITLE, "The program directory cannot be used.")] if debug else []
        assert (result.boxes, result.exit, result.children) == (boxes, 0, []), result.events

    harness.package(tag_files=["wxp.tag"], setup="setup_faults.exe")
    temp = "C:\\Temp\\Дмитрий\\"
    harness.wipe("C:\\Temp")
    result = harness.run("-s", env=env, debug=True, setenv={"TEMP": temp, "TMP": temp})
    assert result.boxes == [
        (TITLE, "ProgramPointer: E:\\pkg\\setup.exe\n"),
        (TITLE, "Current: E:\\launch\nRun: E:\\pkg\\"),
        (TITLE, "The temporary-files path has no name in this system's code page and no short "
                "name; nothing was installed.")], result.events
    assert (result.exit, result.children) == (1603, []), result.events
    assert temp_leftovers(harness, temp) == []

    result = harness.run("-s -dD:\\Работа", env=env, debug=True)
    assert result.boxes[2:] == [
        ("Tolvar Quorvalent: Output Directory", "D:\\??????"),
        (TITLE, "The output directory has no name in this system's code page and no short name; "
         "nothing was installed.")], result.events
    assert (result.exit, result.children) == (1603, []), result.events
    # Made under its own name before its short form was asked for: the caller named it.
    assert harness.exists("D:\\Работа") and not harness.exists("D:\\??????")
    harness.wipe("C:\\Temp", "D:\\Работа")
