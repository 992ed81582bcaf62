"""The harness itself: what it reports must be exactly what happened, whatever the exit code and
whatever script the folders are named in. Nothing here judges the launcher on names its code page
cannot spell; it only shows that the harness records them faithfully."""
from harness import started_commands, wine_unescape

# Wine reads Unix file names in the locale's encoding: UTF-8 here, so any name can be laid out.
UTF8 = {"LANG": "C.UTF-8"}
FOLDERS = ["E:\\Zoë", "E:\\пакет", "E:\\安装"]


def probe(harness, folder):
    """The recording stand-in as <folder>\\probe.exe."""
    harness.wipe(folder)
    harness.write(folder + "\\probe.exe", open(harness.exe("childrec.exe"), "rb").read())
    return folder + "\\probe.exe"


def test_trace_parser_reads_wine_escapes(harness):  # needs no Wine
    # Wine writes every character outside printable ASCII as four hex digits of its UTF-16 unit.
    assert wine_unescape(r"E:\\\043f\0430\043a\0435\0442\\a \"b\" Zo\00eb \d83d\de00") == \
        'E:\\пакет\\a "b" Zoë \U0001F600'
    trace = ('0024:trace:process:CreateProcessInternalW app (null) cmdline L"E:\\\\\\5b89\\88c5'
             '\\\\setup.exe -s"\n'
             '0024:trace:process:CreateProcessInternalW started process pid 0030 tid 0034\n'
             '1.5:0030:0034:trace:process:CreateProcessInternalW app (null) cmdline L"x\\tz"\n'
             '1.6:0030:0034:trace:process:CreateProcessInternalW started process pid 0038\n')
    assert started_commands(trace) == ["E:\\安装\\setup.exe -s", "x\tz"], started_commands(trace)


def test_exit_codes_arrive_whole(harness):
    # The Unix status of a wine command keeps 8 bits (1603 arrives as 67): the driver reads the
    # code inside Wine.
    program = probe(harness, "C:\\bench\\exit")
    for code in (0, 1, 67, 1603, 1641, 3010, 0xC0000005):
        result = harness.run(cmd=program, env={"BENCH_PROBE_RC": str(code)})
        assert result.exit == code, f"exit code {code} recorded as {result.exit}: {result.events}"
    harness.wipe("C:\\bench\\exit")


def test_names_in_any_script_are_laid_out_started_and_recorded(harness):
    for folder in FOLDERS:
        program = probe(harness, folder)
        cmd = f'"{program}" -d"{folder}\\Работа" «x»'
        result = harness.run(cmd=cmd, launch=folder, env=UTF8, trace=True)
        assert result.exit == 0, f"{folder}: {result.events}"
        assert result.started == [cmd], f"{folder}: Wine's trace, decoded: {result.started}"
        assert [(c["name"], c["cmd"], c["cwd"]) for c in result.children] == \
            [("probe.exe", cmd, folder)], f"{folder}: the child's own record: {result.children}"
        harness.wipe(folder)


def test_temporary_path_in_any_script_is_set_for_the_launcher(harness):
    # The driver sets it after Wine's start-up and starts the launcher with its own environment.
    for temp in ("C:\\Temp\\Zoë\\", "C:\\Temp\\Дмитрий\\"):
        harness.wipe("C:\\Temp")
        harness.write(temp + "keep.txt", "")
        result = harness.run(cmd=probe(harness, "C:\\bench\\tmp"),
                             setenv={"TEMP": temp, "TMP": temp}, env=UTF8)
        assert f"TEMP {temp}" in result.events, f"{temp}: {result.events}"
    harness.wipe("C:\\Temp", "C:\\bench\\tmp")


def test_launcher_in_folders_of_any_script_is_reported_as_it_ran(harness):
    # The launcher's own behaviour on a name its code page cannot spell is not judged here: only
    # that Wine's trace and the children's records agree, name for name, on what it started.
    cases = [("E:\\Zoë", "-s -dD:\\Zoë"), ("E:\\пакет", "-s -dD:\\Out"),
             ("E:\\安装", "-s -dD:\\Работа")]
    for folder, args in cases:
        harness.package(folder=folder, tag_files=["wxp.tag"])
        result = harness.run(args, folder=folder, env=UTF8, trace=True)
        assert result.started[:1] == [f"{folder}\\setup.exe {args}"], \
            f"{folder}: the launcher's command line: {result.started}"
        recorded = [c["cmd"] for c in result.children]
        assert recorded == result.started[1:1 + len(recorded)], \
            f"{folder}: children recorded {recorded}, Wine started {result.started[1:]}"
        assert result.exit is not None and not result.timed_out, f"{folder}: {result.events}"
        if folder == "E:\\Zoë":  # code page 1252 spells it: the launcher works there as anywhere
            assert [(c["name"], c["cwd"]) for c in result.children] == \
                [("unzip.exe", folder), ("SETUP.EXE", "D:\\Zoë")], result.children
            assert recorded[0] == 'E:\\Zoë\\unzip.exe "E:\\Zoë\\package.zip" -d D:\\Zoë', recorded
        harness.wipe(folder, "D:\\Zoë", "D:\\Работа", "D:\\Out")
