"""What real packages and deployments meet: deep package folders, work folders whose paths are too
long, the private temporary folder, a second launch while an earlier installer still runs, a
temporary path that does not exist, and post-install scripts in folders whose names the command
interpreter treats specially."""
import os

from harness import NOTICE, WINE_START, clear_temp, temp_leftovers
import subprocess

TITLE = "Tolvar Quorvalent"
STOP_TITLE = "Tolvar Quorvalent: Path too long"
# The quotes keep the interpreter from splitting the folder name at "&" or eating "^".
SCRIPT = '@echo SCRIPT "%CD%">>C:\\bench\\children.log\r\n'


def commands(result):
    return [(c["name"], c["cmd"], c["cwd"]) for c in result.children]


def deep_folder(length):
    """E:\\ and folders of a download path, exactly `length` characters long."""
    parts = ["Downloads", "Vendor Driver Package 2026-11 for Windows 10 and 11 x86", "Drivers"]
    folder = "E:\\" + "\\".join(parts)
    while len(folder) < length:
        folder += "\\" + "sub" + "d" * min(40, max(0, length - len(folder) - 4))
    return folder[:length].rstrip("\\ ")


def test_deep_package_folders_install(harness):
    for length in (100, 150, 200, 240):
        folder = deep_folder(length)
        assert abs(len(folder) - length) <= 2 and len(folder + "\\setup.exe") <= 259, folder
        quoted = f'"{folder}\\unzip.exe"' if " " in folder else f"{folder}\\unzip.exe"
        for args, work in (("", None), ("-s -dD:\\Drivers\\Pkg", "D:\\Drivers\\Pkg")):
            clear_temp(harness)
            harness.package(folder=folder, tag_files=["wxp.tag"], script=SCRIPT, real_zip=True)
            result = harness.run(args, folder=folder, cmd=f'"{folder}\\setup.exe" {args}')
            where = work or harness.temp + "QUORVALE"
            installer = f"{where}\\SETUP.EXE" + (" -s -SMS" if work else "")
            case = f"{len(folder)}-character folder, '{args}'"
            assert commands(result) == [
                ("unzip.exe", f'{quoted} "{folder}\\package.zip" -d {where}', folder),
                ("SETUP.EXE", installer, where)], f"{case}: {commands(result)}"
            assert result.ends == ["END UNZIP|rc=0", f'SCRIPT "{where}"'], f"{case}: {result.ends}"
            assert result.boxes == ([] if work else [(TITLE, NOTICE)]), f"{case}: {result.boxes}"
            assert result.exit == 1, f"{case}: {result.events}"
        harness.wipe("E:\\Downloads")


def work_dir_of(length):
    folder = "D:\\" + "\\".join(["w" * 60] * 3)
    return folder + "\\" + "w" * (length - len(folder) - 1)


def test_installer_path_too_long_stops_after_extraction(harness):
    # 249 characters: <work>\SETUP.EXE is 259 and runs, <work>\PostProcess.cmd is too long.
    # 250: the installer's path is 260, so nothing after the extraction starts, not even an
    # older SETUP.EXE that the kept folder already holds.
    cases = [  # work folder length, script in the package, what starts, debug box
        (249, False, ["unzip.exe", "SETUP.EXE"], None),
        (249, True, ["unzip.exe", "SETUP.EXE"],
         "The post-install script's path is too long; it was not started."),
        (250, True, ["unzip.exe"],
         "The installer's path is too long; the installer and the script were not started."),
    ]
    for length, script, started, box in cases:
        work = work_dir_of(length)
        assert len(work) == length
        for debug in (False, True):
            harness.package(tag_files=["wxp.tag"], script=SCRIPT if script else None)
            harness.write(work + "\\SETUP.EXE", open(harness.exe("childrec.exe"), "rb").read())
            result = harness.run(f"-s -d{work}", debug=debug)
            case = f"{length} characters, script {script}, debug {debug}"
            assert [c["name"] for c in result.children] == started, f"{case}: {result.children}"
            assert not any(e.startswith("SCRIPT") for e in result.ends), f"{case}: {result.ends}"
            stops = [b for b in result.boxes if b[0] == STOP_TITLE]
            assert stops == ([(STOP_TITLE, box)] if debug and box else []), f"{case}: {stops}"
            # The installer ran (1), or could not be started (1603).
            assert result.exit == (1 if "SETUP.EXE" in started else 1603), \
                f"{case}: {result.events}"
    harness.wipe("D:\\" + "w" * 60)


def test_stopped_run_removes_temporary_folder(harness):
    # A 248-character package folder: the setup.exe path (258) fits, <folder>\package.zip (260)
    # does not, so nothing starts. A 242-character temporary path: QUORVALE under it is 250
    # characters, so its installer's path (260) does not fit and nothing after the extraction
    # starts. Either way the temporary folder is removed (the payload's files still fit).
    extraction = "The extraction command is too long; nothing was installed."
    installer = "The installer's path is too long; the installer and the script were not started."
    deep = "E:\\" + "\\".join(["p" * 61] * 3 + ["p" * 59])
    temp = "C:\\bench\\" + "\\".join(["t" * 57] * 3 + ["t" * 58]) + "\\"
    assert len(deep) == 248 and len(temp) == 242, (len(deep), len(temp))
    os.makedirs(harness.unix(temp), exist_ok=True)
    cases = [  # package folder, temporary path, what starts, debug box
        (deep, harness.temp, [], extraction),
        ("E:\\pkg", temp, ["unzip.exe"], installer),
    ]
    for folder, tmp, started, box in cases:
        clear_temp(harness, tmp)
        harness.package(folder=folder, tag_files=["wxp.tag"], installer=False)
        result = harness.run("-s", folder=folder, setenv={"TMP": tmp, "TEMP": tmp}, debug=True)
        assert [c["name"] for c in result.children] == started, f"{folder}: {result.children}"
        assert (STOP_TITLE, box) in result.boxes, f"{folder}: {result.boxes}"
        left = temp_leftovers(harness, tmp)
        assert left == [], f"{folder}: the temporary folder must be removed: {left}"
    harness.wipe("C:\\bench\\" + "t" * 57, "E:\\" + "p" * 61)


def test_extraction_stop_never_runs_an_older_installer(harness):
    # The package folder is too deep for <folder>\package.zip, and the kept work folder still
    # holds the installer of an earlier package: it must not run in place of this one's.
    deep = "E:\\" + "\\".join(["p" * 61] * 3 + ["p" * 59])
    harness.package(folder=deep, tag_files=["wxp.tag"], script=SCRIPT)
    harness.write("D:\\Kept\\SETUP.EXE", open(harness.exe("childrec.exe"), "rb").read())
    harness.write("D:\\Kept\\PostProcess.cmd", SCRIPT)
    for debug in (False, True):
        result = harness.run("-s -dD:\\Kept", folder=deep, debug=debug)
        assert result.children == [] and result.ends == [], f"debug {debug}: {result.children}"
        stops = [b for b in result.boxes if b[0] == STOP_TITLE]
        assert stops == ([(STOP_TITLE, "The extraction command is too long; nothing was "
                           "installed.")] if debug else []), stops
        assert result.exit == 1603, result.events
    harness.wipe("E:\\" + "p" * 61, "D:\\Kept")


def test_missing_temporary_path_is_created(harness):
    temp = "C:\\bench\\gone\\profile\\AppData\\Local\\Temp\\"
    harness.wipe("C:\\bench\\gone")
    harness.package(tag_files=["wxp.tag"], script=SCRIPT, real_zip=True)
    result = harness.run("-s", setenv={"TMP": temp, "TEMP": temp})
    work = temp + "QUORVALE"
    assert commands(result)[1:] == [("SETUP.EXE", f"{work}\\SETUP.EXE -s -SMS", work)], \
        commands(result)
    assert result.ends == ["END UNZIP|rc=0", f'SCRIPT "{work}"'], result.ends
    assert os.path.isdir(harness.unix(temp)) and os.listdir(harness.unix(temp)) == [], \
        "the temporary path stays, the work folder is removed"
    harness.wipe("C:\\bench\\gone")


def test_temporary_path_under_a_file_stops_with_the_error(harness):
    # No folder can be made under a file: every name fails, and the debug box gives the code of
    # the last attempt, ERROR_PATH_NOT_FOUND.
    harness.wipe("C:\\bench\\file")
    harness.write("C:\\bench\\file", "not a folder")
    temp = "C:\\bench\\file\\Temp\\"
    harness.package(tag_files=["wxp.tag"])
    result = harness.run("-s", setenv={"TMP": temp, "TEMP": temp}, debug=True)
    assert result.children == [], result.children
    assert result.boxes[-1:] == [(TITLE, "No fresh temporary work directory could be created; "
                                  "nothing was installed. (error 3)")], result.boxes
    assert result.exit == 1603, result.events
    harness.wipe("C:\\bench\\file")


def test_script_runs_from_any_folder_name(harness):
    names = ["C:\\R&D", "C:\\A^B", "C:\\Q&A (old)", "C:\\x(1)", "C:\\a;b,c=d", "C:\\it's",
             "C:\\[v]{w}~!+`"]
    for name in names:
        harness.wipe(name)
        harness.package(tag_files=["wxp.tag"], script=SCRIPT)
        value = f'"{name}"' if " " in name else name
        result = harness.run(f"-s -d{value}")
        assert [c["cwd"] for c in result.children][1:] == [name], f"{name}: {result.children}"
        assert result.ends == [f'SCRIPT "{name}"'], f"{name}: the script must run in {name}: " \
            f"{result.ends}"
        harness.wipe(name)


def test_private_descriptor(harness):
    out = "C:\\bench\\acl.txt"
    harness.wipe(out)
    subprocess.run([*WINE_START, harness.exe("acltest.exe"), out], env=harness.env, timeout=60,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    lines = open(harness.unix(out)).read().split("\n")
    user = next(line[5:] for line in lines if line.startswith("USER "))
    assert user.startswith("S-1-5-21-"), f"the driver's own account: {user}"
    assert "BUILT 1" in lines and "DACL 1 0" in lines, lines
    control = int(next(line[8:] for line in lines if line.startswith("CONTROL ")), 16)
    assert control & 0x1000, f"the DACL must be protected from the parent's entries: {control:#x}"
    assert control & 0x0004 and not control & 0x0008, f"a DACL of its own: {control:#x}"
    full, inherit = "001f01ff", "03"  # FILE_ALL_ACCESS; object and container inherit
    assert [line for line in lines if line.startswith("ACE ")] == [
        f"ACE 0 {inherit} {full} S-1-5-18",        # SYSTEM
        f"ACE 0 {inherit} {full} S-1-5-32-544",    # Administrators
        f"ACE 0 {inherit} {full} {user}",          # the user the launcher runs as
    ], lines


def test_temporary_folder_is_private_and_named_folder_is_not(harness):
    clear_temp(harness)
    harness.package(tag_files=["wxp.tag"])
    env = {"BENCH_SETUP_DACL": "1"}
    work = harness.temp + "QUORVALE"
    result = harness.run("-s", env=env)
    # Wine maps the DACL onto Unix modes: an entry for Everyone shows as "other" bits and back.
    assert [d[0] for d in result.dacls] == [work] and not result.dacls[0][2], \
        f"Everyone must get nothing in the temporary folder: {result.dacls}"
    result = harness.run("-s -dD:\\Named", env=env)
    assert result.dacls == [("D:\\Named", result.dacls[0][1], True)], \
        f"a folder named by -d keeps the permissions it inherits: {result.dacls}"


def test_second_launch_spares_running_installer(harness):
    # Launch 1 waits 3 s for an installer that runs until the harness releases it (at most 60 s)
    # and leaves; launch 2 comes while that installer still runs in QUORVALE and must neither
    # clear it nor work in it.
    clear_temp(harness)
    release = harness.unreleased()
    harness.package(tag_files=["wxp.tag"], setup="setup_shortwait.exe", real_zip=True)
    first = harness.run("-s", env={"BENCH_SETUP_SLEEP": "60000", "BENCH_SETUP_UNTIL": release})
    busy = harness.temp + "QUORVALE"
    assert first.exit == 1 and harness.exists(busy + "\\data.txt"), first.events
    second = harness.run("-s")
    fresh = harness.temp + "QUORVALE.1"
    assert [c["cwd"] for c in second.children][1:] == [fresh], second.children
    assert harness.exists(busy + "\\data.txt"), "launch 2 deleted files of the running installer"
    assert not harness.exists(fresh), "launch 2 removes its own folder"
    harness.release()
    assert harness.await_child_line("END SETUP|1", 30), "the installer of launch 1 lost its files"
    assert not any(line.startswith("UNRELEASED") for line in harness.child_log()), \
        harness.child_log()
    # Once nobody uses it, the leftover is cleared and its name taken again.
    harness.await_exit("SETUP.EXE")
    third = harness.run("-s")
    assert [c["cwd"] for c in third.children][1:] == [busy], third.children
    assert not harness.exists(busy), "the leftover must be gone after launch 3"


def test_second_launch_spares_running_extraction(harness):
    # The extraction tool outlives its 3 s wait. Its current directory is the package folder, so
    # only the hold the launcher handed it marks the work folder as in use once launch 1 ended.
    clear_temp(harness)
    release = harness.unreleased()
    harness.package(tag_files=["wxp.tag"], setup="setup_shortwait.exe")
    first = harness.run("-s", env={"BENCH_UNZIP_SLEEP": "60000", "BENCH_UNZIP_UNTIL": release})
    busy = harness.temp + "QUORVALE"
    # An extraction still running after its wait stops the run: no installer starts.
    assert first.exit == 1603 and harness.exists(busy + "\\data.txt"), first.events
    assert [c["name"] for c in first.children] == ["unzip.exe"], first.children
    second = harness.run("-s")
    assert [c["cwd"] for c in second.children][1:] == [harness.temp + "QUORVALE.1"], \
        second.children
    assert harness.exists(busy + "\\data.txt"), \
        "launch 2 cleared the folder of a running extraction"
    # Released, it ends in the package folder, which holds no data.txt: "0".
    harness.release()
    assert harness.await_child_line("END UNZIP|0", 30), \
        "the extraction tool of launch 1 did not end"
    harness.await_exit("unzip.exe")
    clear_temp(harness)


def test_overlapping_launches_get_their_own_folders(harness):
    clear_temp(harness)
    harness.package(tag_files=["wxp.tag"], real_zip=True)
    env = {"BENCH_SETUP_SLEEP": "1500"}
    results = harness.run_together([dict(args="-s", env=env), dict(args="-s", env=env),
                                    dict(args="-s", env=env)])
    children = results[0].children
    folders = sorted(c["cwd"] for c in children if c["name"] == "SETUP.EXE")
    assert len(folders) == 3 and len(set(folders)) == 3, f"one folder a launch: {children}"
    assert sorted(results[0].ends).count("END SETUP|1") == 3, \
        f"every installer must find its files to the end: {results[0].ends}"
    assert [r.exit for r in results] == [1, 1, 1], [r.events for r in results]
    assert not any(harness.exists(f) for f in folders), "each launch removes its own folder"


def test_descriptor_failure_installs_nothing(harness):
    # The test build fails to build the private descriptor: no temporary folder is made (never a
    # shared one in its place) and nothing starts. A folder named by -d needs no descriptor.
    clear_temp(harness)
    harness.package(tag_files=["wxp.tag"], setup="setup_faults.exe")
    env = {"SETUP_FAULT": "acl"}
    result = harness.run("-s", env=env, debug=True)
    assert result.children == [], result.children
    # The planted failure leaves error 50 (ERROR_NOT_SUPPORTED), and the box names it.
    assert (TITLE, "The temporary work directory's permissions could not be set up; nothing was "
            "installed. (error 50)") in result.boxes, result.boxes
    assert temp_leftovers(harness) == [], temp_leftovers(harness)
    assert result.exit == 1603, result.events
    result = harness.run("-s -dD:\\Out", env=env)
    assert [c["name"] for c in result.children] == ["unzip.exe", "SETUP.EXE"], result.children


def test_launches_take_names_one_at_a_time(harness):
    # The test build waits 500 ms between creating its folder and holding it. Were launches not
    # to take names one at a time, the other would find that folder unused, clear it and make it
    # its own, and both would work in one folder.
    clear_temp(harness)
    harness.package(tag_files=["wxp.tag"], setup="setup_faults.exe")
    env = {"SETUP_FAULT": "slow-hold", "BENCH_SETUP_SLEEP": "1000"}
    results = harness.run_together([dict(args="-s", env=env), dict(args="-s", env=env)])
    # The proof needs both launches inside that 500 ms at once: the harness starts them on one
    # signal; say so when they still did not overlap.
    apart = abs(results[0].start_tick - results[1].start_tick)
    assert apart < 400, f"not proved: the launches started {apart} ms apart, more than the " \
        "500 ms the test build waits (less 100 ms for the launcher's start)"
    folders = [c["cwd"] for c in results[0].children if c["name"] == "SETUP.EXE"]
    assert len(folders) == 2 and len(set(folders)) == 2, f"one folder a launch: {folders}"
    assert sorted(results[0].ends).count("END SETUP|1") == 2, results[0].ends
