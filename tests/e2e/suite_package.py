"""Packages assembled by pkgtool, installed by the launcher under Wine: the real unzip.exe
extracts the assembled package.zip, the installer and PostProcess.cmd start with the expected
command lines, a stamp without the running version's tag is refused, and `pkgtool show` says
what the launcher then does."""
import os
import re
import shutil
import subprocess

from bench import NOTICE

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PKGTOOL = os.path.join(REPO, "build", "host", "tools", "pkgtool", "pkgtool")
TITLE = "Tolvar Quorvalent"
REFUSED = ("Quorvalent Check", "This program is not for use under this operating system.")
SCRIPT = "@echo SCRIPT %CD%>>C:\\bench\\children.log\r\n"
PACKAGE = "E:\\pkg"
SOURCE = "C:\\bench\\installer"


def other_52_tag(bench):
    """The 5.2 tag this build's launcher never asks for."""
    return "x64.tag" if bench.tag_for("win2003") == "s23.tag" else "s23.tag"


def pkgtool(*args):
    assert os.access(PKGTOOL, os.X_OK), f"{PKGTOOL} is missing: build the host preset first"
    done = subprocess.run([PKGTOOL, *args], capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


def installer_folder(bench, script=SCRIPT):
    """The packager's folder: SETUP.EXE (the recording stand-in), data, a subfolder, the script."""
    bench.wipe(SOURCE)
    bench.write(SOURCE + "\\SETUP.EXE", open(bench.exe("childrec.exe"), "rb").read())
    bench.write(SOURCE + "\\data.txt", "package data\r\n")
    bench.write(SOURCE + "\\docs\\readme.txt", "a file in a subfolder\r\n")
    if script is not None:
        bench.write(SOURCE + "\\PostProcess.cmd", script)
    return bench.unix(SOURCE)


def assemble(bench, tags=(), tag_files=(), script=SCRIPT):
    source = installer_folder(bench, script)
    args = ["assemble", "--installer", source, "--setup", bench.exe("setup.exe"),
            "--unzip", os.path.join(bench.build, "tools", "unzip", "unzip.exe"),
            "--out", bench.unix(PACKAGE), "--force"]
    args += [a for tag in tags for a in ("--tag", tag)]
    args += [a for tag in tag_files for a in ("--tag-file", tag)]
    code, output = pkgtool(*args)
    assert code in (0, 1), f"assemble {tags} {tag_files} failed with {code}: {output}"
    # no stand-in settings: the package's own unzip.exe does the extraction
    bench.unzip_env = {}
    return output


def show(bench):
    """What `pkgtool show` says of the package: {tag: runs there}, the silent installer options."""
    code, output = pkgtool("show", bench.unix(PACKAGE))
    assert code in (0, 1), f"show failed with {code}: {output}"
    runs = {m.group(2): m.group(1) == "yes"
            for m in re.finditer(r"^  (yes|no) .* (\w+\.tag)$", output, re.M)}
    silent = re.search(r"^silent mode runs: SETUP\.EXE ([^(]*?)\s+\(", output, re.M)
    assert len(runs) == 6 and silent, output
    return runs, silent.group(1), output


def started(result):
    """The command lines the launcher started (the first traced one is the launcher itself)."""
    return result.started[1:]


def install(bench, args, version, work):
    bench.wipe(work, "D:\\Out")
    return bench.run(args, folder=PACKAGE, launch=PACKAGE, version=version, trace=True)


def test_assembled_package_installs(bench):
    cases = [  # stamped tags, tag files, version, arguments, work dir, installer arguments
        (["wxp.tag", "msi.tag"], [], "winxp", "-s -dD:\\Out", "D:\\Out",
         " /qn REBOOT=ReallySuppress"),
        (["vst.tag"], [], "win10", "-s -dD:\\Out", "D:\\Out", " -s -SMS"),
        (["w2k.tag"], ["msi.tag"], "win2k", "-dD:\\Out", "D:\\Out", ""),
        ([bench.tag_for("win2003"), "nt4.tag"], [], "win2003", '-s -d"C:\\My Pkg"', "C:\\My Pkg",
         " -s -SMS"),
        ([], ["vst.tag"], "win7", "-s -dOut", "C:\\Out", " -s -SMS"),
    ]
    for tags, tag_files, version, args, work, options in cases:
        assemble(bench, tags, tag_files)
        result = install(bench, args, version, work)
        where = f'"{work}"' if " " in work else work
        path = (lambda name: f'"{work}\\{name}"' if " " in work else f"{work}\\{name}")
        installer = path("SETUP.EXE") + options
        case = f"{tags}+{tag_files} on {version} with {args}"
        assert started(result) == [
            f'{PACKAGE}\\unzip.exe "{PACKAGE}\\package.zip" -d {where}', installer,
            path("PostProcess.cmd")], f"{case}: {started(result)}"
        assert [(c["name"], c["cmd"], c["cwd"]) for c in result.children] == [
            ("SETUP.EXE", installer, work)], f"{case}: {result.children}"
        assert result.ends == [f"SCRIPT {work}"], f"{case}: {result.ends}"
        assert open(bench.unix(work + "\\docs\\readme.txt"), "rb").read() == \
            b"a file in a subfolder\r\n", f"{case}: the package was not extracted whole"
        notice = [] if "-s" in args else [(TITLE, NOTICE)]
        assert (result.boxes, result.gone, result.exit) == (notice, notice, 1), \
            f"{case}: {result.events}"
        bench.wipe(work)


def test_interactive_install_in_temporary_folder(bench):
    work = bench.temp + "QUORVALE"
    bench.wipe(work)
    assemble(bench, ["wxp.tag"])
    result = install(bench, "", "winxp", work)
    assert started(result) == [f'{PACKAGE}\\unzip.exe "{PACKAGE}\\package.zip" -d {work}',
                               f"{work}\\SETUP.EXE", f"{work}\\PostProcess.cmd"], result.started
    assert result.boxes == [(TITLE, NOTICE)] and result.gone == [(TITLE, NOTICE)], result.events
    assert result.ends == [f"SCRIPT {work}"], result.ends
    assert result.exit == 1 and not bench.exists(work), "the temporary folder must be removed"


def test_package_without_running_versions_tag_is_refused(bench):
    cases = [  # stamped tags, tag files, version
        (["wxp.tag"], [], "win10"),
        (["vst.tag", "msi.tag"], [], "winxp"),
        (["nt4.tag", "w2k.tag"], [], "winxp"),
        ([other_52_tag(bench)], [], "win2003"),  # the other 5.2 tag has no effect
        ([], [], "winxp"),
        (["msi.tag"], ["debug.tag"], "win10"),  # a debug.tag beside setup.exe is no version tag
    ]
    for tags, tag_files, version in cases:
        assemble(bench, tags, tag_files)
        result = install(bench, "-s -dD:\\Out", version, "D:\\Out")
        case = f"{tags}+{tag_files} on {version}"
        assert (result.boxes, result.exit) == ([REFUSED], 0), f"{case}: {result.events}"
        assert started(result) == [] and result.children == [], f"{case}: {result.started}"
        assert not bench.exists("D:\\Out"), f"{case}: something was extracted"


def test_show_agrees_with_launcher(bench):
    cases = [  # how the package is made: stamped tags, tag files, restamp with, versions to run
        (["wxp.tag", "msi.tag"], [], None, ["winxp", "win10", "win2k"]),
        (["vst.tag"], ["w2k.tag"], None, ["win2k", "win7", "winxp"]),
        (["vst.tag"], [], ["wxp.tag", "msi.tag"], ["win10", "winxp"]),  # restamp replaces
        (["x64.tag"], ["nt4.tag", "msi.tag"], None, ["winxp64", "nt40", "vista"]),
        (["s23.tag"], ["nt4.tag"], None, ["win2003", "nt40", "win10"]),
    ]
    for tags, tag_files, restamp, versions in cases:
        assemble(bench, tags, tag_files)
        if restamp:
            code, output = pkgtool("stamp", "--in-place", bench.unix(PACKAGE + "\\setup.exe"),
                                   *restamp)
            assert code == 0, output
        runs, silent, report = show(bench)
        for version in versions:
            case = f"{tags}+{tag_files} restamped {restamp} on {version}"
            result = install(bench, "-s -dD:\\Out", version, "D:\\Out")
            if runs[bench.tag_for(version)]:
                assert result.exit == 1 and result.boxes == [], f"{case}: {result.events}"
                assert started(result)[1:2] == [f"D:\\Out\\SETUP.EXE {silent}"], \
                    f"{case}: show said '{silent}', the launcher started {started(result)}"
            else:
                assert (result.boxes, result.exit) == ([REFUSED], 0), \
                    f"{case}: show said it does not run there: {result.events}\n{report}"


def test_show_warnings_match_what_launcher_skips(bench):
    cases = [  # file removed from the assembled package, warning word, what still starts
        ("unzip.exe", "unzip.exe", []),
        ("package.zip", "package.zip", ["unzip.exe"]),
    ]
    for missing, word, starts in cases:
        assemble(bench, ["wxp.tag"])
        os.remove(bench.unix(PACKAGE + "\\" + missing))
        code, output = pkgtool("show", bench.unix(PACKAGE))
        warnings = [line for line in output.splitlines() if line.startswith("warning:")]
        assert code == 1 and any(word in w for w in warnings), f"{missing}: {output}"
        result = install(bench, "-s -dD:\\Out", "winxp", "D:\\Out")
        assert [c.split(" ")[0].rsplit("\\", 1)[-1] for c in started(result)] == starts, \
            f"{missing}: {result.started}"
        assert (result.boxes, result.exit, result.children) == ([], 1, []), \
            f"{missing}: {result.events}"
    # an installer folder without SETUP.EXE is refused before anything is written
    shutil.rmtree(installer_folder(bench))
    os.makedirs(bench.unix(SOURCE))
    code, output = pkgtool("assemble", "--installer", bench.unix(SOURCE), "--setup",
                           bench.exe("setup.exe"), "--unzip", bench.exe("setup.exe"), "--out",
                           bench.unix("E:\\never"))
    assert code == 3 and "SETUP.EXE" in output and not bench.exists("E:\\never"), output
