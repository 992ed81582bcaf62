"""The installation sequence end to end, with real archives extracted by the project's unzip.exe:
work directory choice, the children's command lines, the post-install script, clean-up, and the
unsafe cases (paths with spaces, quoted -d values, a planted temporary folder, a child that
outlives its wait)."""
import os

from harness import NOTICE, clear_temp

TITLE = "Tolvar Quorvalent"
SCRIPT = "@echo SCRIPT %CD%>>C:\\bench\\children.log\r\n"


def commands(result):
    return [(c["name"], c["cmd"], c["cwd"]) for c in result.children]


def temp_dir(harness, name="QUORVALE"):
    return harness.temp + name


def test_typical_silent_run(harness):
    harness.package(folder="E:\\pkg", stamp=["wxp.tag"], tag_files=["msi.tag"], script=SCRIPT,
                    real_zip=True)
    result = harness.run("-s -dD:\\Drivers\\Pkg", launch="E:\\pkg", version="winxp")
    assert commands(result) == [
        ("unzip.exe", 'E:\\pkg\\unzip.exe "E:\\pkg\\package.zip" -d D:\\Drivers\\Pkg', "E:\\pkg"),
        ("SETUP.EXE", "D:\\Drivers\\Pkg\\SETUP.EXE /qn REBOOT=ReallySuppress", "D:\\Drivers\\Pkg"),
    ], commands(result)
    assert result.ends == ["END UNZIP|rc=0", "SCRIPT D:\\Drivers\\Pkg"], result.ends
    assert harness.exists("D:\\Drivers\\Pkg\\docs\\readme.txt"), "the work directory must stay"
    assert (result.boxes, result.exit) == ([], 1), result.events


def test_interactive_run_in_temporary_directory(harness):
    clear_temp(harness)
    harness.package(tag_files=["wxp.tag"], script=SCRIPT, real_zip=True)
    result = harness.run("")
    work = temp_dir(harness)
    assert commands(result) == [
        ("unzip.exe", f'E:\\pkg\\unzip.exe "E:\\pkg\\package.zip" -d {work}', "E:\\pkg"),
        ("SETUP.EXE", f"{work}\\SETUP.EXE", work)], commands(result)
    assert result.boxes == [(TITLE, NOTICE)] and result.gone == [(TITLE, NOTICE)], result.events
    assert result.ends == ["END UNZIP|rc=0", f"SCRIPT {work}"], result.ends
    assert not harness.exists(work), "the temporary work directory must be removed"
    assert result.exit == 1


def test_work_directory_and_installer_options(harness):
    cases = [  # arguments, tags as files, work directory, installer command
        ("-dKeep", [], "C:\\Keep", "C:\\Keep\\SETUP.EXE"),
        ("-s -dC:\\Keep", [], "C:\\Keep", "C:\\Keep\\SETUP.EXE -s -SMS"),
        ("-s -dC:\\Keep", ["msi.tag"], "C:\\Keep", "C:\\Keep\\SETUP.EXE /qn REBOOT=ReallySuppress"),
        ("-dC:\\Keep", ["msi.tag"], "C:\\Keep", "C:\\Keep\\SETUP.EXE"),
        ('-s -d"C:\\My Pkg"', [], "C:\\My Pkg", '"C:\\My Pkg\\SETUP.EXE" -s -SMS'),
        ('-s -d"Quoted Keep"', [], "C:\\Quoted Keep", '"C:\\Quoted Keep\\SETUP.EXE" -s -SMS'),
    ]
    for args, tags, work, installer in cases:
        harness.wipe(work)
        harness.package(tag_files=["wxp.tag"] + tags, script=SCRIPT, real_zip=True)
        result = harness.run(args)
        quoted = f'"{work}"' if " " in work else work
        assert commands(result) == [
            ("unzip.exe", f'E:\\pkg\\unzip.exe "E:\\pkg\\package.zip" -d {quoted}', "E:\\pkg"),
            ("SETUP.EXE", installer, work)], f"{args}: {commands(result)}"
        assert result.ends == ["END UNZIP|rc=0", f"SCRIPT {work}"], f"{args}: {result.ends}"
        assert harness.exists(work + "\\data.txt"), f"{args}: {work} must be kept"
        harness.wipe(work)


def test_no_script_means_nothing_after_installer(harness):
    harness.package(tag_files=["wxp.tag"], real_zip=True)
    result = harness.run("-s -dD:\\W")
    assert [c["name"] for c in result.children] == ["unzip.exe", "SETUP.EXE"], result.children
    assert result.ends == ["END UNZIP|rc=0"], result.ends


def test_missing_parts_stop_silently(harness):
    # Each missing part stops the run at its step with 1603: nothing runs from a folder whose
    # extraction failed, and an archive without SETUP.EXE installs nothing.
    cases = [  # package arguments, what still starts
        (dict(unzip=False), []),
        (dict(zip_file=False), ["unzip.exe"]),
        (dict(installer=False), ["unzip.exe"]),
    ]
    for parts, started in cases:
        harness.package(tag_files=["wxp.tag"], real_zip=True, **parts)
        result = harness.run("-s -dD:\\W")
        assert [c["name"] for c in result.children] == started, f"{parts}: {result.children}"
        assert (result.boxes, result.exit) == ([], 1603), f"{parts}: {result.events}"
        # the launcher creates the named folder itself, whatever the extraction does
        assert harness.exists("D:\\W"), f"{parts}: the work folder was not created"
        debug = harness.run("-s -dD:\\W", debug=True)
        failures = [b for b in debug.boxes if "failed" in b[1].lower()]
        assert failures and debug.exit == 1603, \
            f"{parts}: debug mode must say what failed: {debug.boxes}"


def test_program_files_path_never_runs_decoy(harness):
    folder = "C:\\Program Files\\Pkg"
    harness.write("C:\\Program.exe", open(harness.exe("childrec.exe"), "rb").read())
    try:
        harness.package(folder=folder, tag_files=["wxp.tag"], script=SCRIPT, real_zip=True)
        result = harness.run("-s -dD:\\W", folder=folder, cmd=f'"{folder}\\setup.exe" -s -dD:\\W')
        assert commands(result)[0] == (
            "unzip.exe", f'"{folder}\\unzip.exe" "{folder}\\package.zip" -d D:\\W', folder), \
            commands(result)
        assert all(c["name"] != "Program.exe" for c in result.children), result.children
        assert result.ends == ["END UNZIP|rc=0", "SCRIPT D:\\W"], result.ends
    finally:
        harness.wipe("C:\\Program.exe", folder)


def test_work_directory_with_space_and_trailing_backslash(harness):
    harness.wipe("C:\\My Pkg")
    harness.package(tag_files=["wxp.tag"], script=SCRIPT, real_zip=True)
    result = harness.run('-s -d"C:\\My Pkg\\"')
    assert commands(result) == [
        ("unzip.exe", 'E:\\pkg\\unzip.exe "E:\\pkg\\package.zip" -d "C:\\My Pkg\\\\"', "E:\\pkg"),
        # Windows reports the child's current directory without the trailing backslash
        ("SETUP.EXE", '"C:\\My Pkg\\\\SETUP.EXE" -s -SMS', "C:\\My Pkg")], commands(result)
    assert harness.exists("C:\\My Pkg\\docs\\readme.txt"), "extracted into the named folder"
    harness.wipe("C:\\My Pkg")


def test_leftover_of_this_account_is_cleared_and_its_programs_never_run(harness):
    # An earlier launch of this account left QUORVALE behind with an installer and a script in it
    # (the private descriptor shows under Wine as mode 0700); a file stands at the first sibling's
    # name. The leftover (nobody uses it) is cleared and its name taken, its programs never run,
    # and the file stays as it is.
    clear_temp(harness)
    stale = temp_dir(harness)
    harness.write(stale + "\\SETUP.EXE", b"stale installer")
    harness.write(stale + "\\PostProcess.cmd", "@echo STALE>>C:\\bench\\children.log\r\n")
    os.chmod(harness.unix(stale), 0o700)
    harness.write(temp_dir(harness, "QUORVALE.1"), "not a folder")
    try:
        harness.package(tag_files=["wxp.tag"], real_zip=True)
        result = harness.run("-s")
        assert [c["cwd"] for c in result.children][1:] == [stale], result.children
        assert "STALE" not in result.ends, "a leftover script ran"
        assert not harness.exists(stale), "the temporary folder must be removed at the end"
        assert open(harness.unix(temp_dir(harness, "QUORVALE.1"))).read() == "not a folder", \
            "a file at a name must stay as it is"
    finally:
        clear_temp(harness)


def test_planted_link_at_temporary_name_is_never_followed(harness):
    clear_temp(harness)
    harness.wipe("C:\\victim")
    harness.write("C:\\victim\\precious.txt", "keep me")
    harness.write("C:\\victim\\PostProcess.cmd", "@echo VICTIM>>C:\\bench\\children.log\r\n")
    before = sorted(os.listdir(harness.unix("C:\\victim")))
    os.symlink(harness.unix("C:\\victim"), harness.unix(temp_dir(harness)))
    try:
        harness.package(tag_files=["wxp.tag"], real_zip=True)
        result = harness.run("-s")
        fresh = temp_dir(harness, "QUORVALE.1")
        assert [c["cwd"] for c in result.children][1:] == [fresh], result.children
        assert "VICTIM" not in result.ends, "a script behind the link ran"
        assert sorted(os.listdir(harness.unix("C:\\victim"))) == before, "the link's target changed"
        assert open(harness.unix("C:\\victim\\precious.txt")).read() == "keep me"
    finally:
        clear_temp(harness)
        harness.wipe("C:\\victim")


def test_installer_outliving_wait_keeps_temporary_folder(harness):
    # The installer runs until the harness releases it (at most 60 s): past the 3 s limit however
    # fast or slow the machine.
    clear_temp(harness)
    release = harness.unreleased()
    harness.package(tag_files=["wxp.tag"], setup="setup_shortwait.exe", real_zip=True)
    result = harness.run("-s", env={"BENCH_SETUP_SLEEP": "60000", "BENCH_SETUP_UNTIL": release})
    work = temp_dir(harness)
    assert result.exit == 1 and harness.exists(work + "\\data.txt"), \
        "the folder must stay while the installer may still run"
    harness.release()
    assert harness.await_child_line("END SETUP|1", 30), "the installer lost its files"
    harness.await_exit("SETUP.EXE")
    clear_temp(harness)
