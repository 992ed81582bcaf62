"""Packages assembled by pkgtool, installed by the launcher under Wine: the real unzip.exe
extracts the assembled package.zip, the installer and PostProcess.cmd start with the expected
command lines, a stamp without the running version's tag is refused, and `pkgtool show` says
what the launcher then does."""
import os
import re
import shutil
import subprocess

from harness import NOTICE, check_temporary_run

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# SETUP_PKGTOOL names another native pkgtool (a build of one's own, outside build/).
PKGTOOL = os.environ.get("SETUP_PKGTOOL") or os.path.join(REPO, "build", "host", "tools", "pkgtool",
                                                          "pkgtool")
TITLE = "Tolvar Quorvalent"
REFUSED = ("Quorvalent Check", "This program is not for use under this operating system.")
SCRIPT = "@echo SCRIPT %CD%>>C:\\bench\\children.log\r\n"
PACKAGE = "E:\\pkg"
SOURCE = "C:\\bench\\installer"


def other_52_tag(harness):
    """The 5.2 tag this build's launcher never asks for."""
    return "x64.tag" if harness.tag_for("win2003") == "s23.tag" else "s23.tag"


def pkgtool(*args):
    assert os.access(PKGTOOL, os.X_OK), f"{PKGTOOL} is missing: build the host preset first"
    done = subprocess.run([PKGTOOL, *args], capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


def installer_folder(harness, script=SCRIPT):
    """The packager's folder: SETUP.EXE (the recording stand-in), data, a subfolder, the script."""
    harness.wipe(SOURCE)
    harness.write(SOURCE + "\\SETUP.EXE", open(harness.exe("childrec.exe"), "rb").read())
    harness.write(SOURCE + "\\data.txt", "package data\r\n")
    harness.write(SOURCE + "\\docs\\readme.txt", "a file in a subfolder\r\n")
    if script is not None:
        harness.write(SOURCE + "\\PostProcess.cmd", script)
    return harness.unix(SOURCE)


def assemble(harness, tags=(), tag_files=(), script=SCRIPT):
    source = installer_folder(harness, script)
    args = ["assemble", "--installer", source, "--setup", harness.exe("setup.exe"),
            "--unzip", os.path.join(harness.build, "tools", "unzip", "unzip.exe"),
            "--out", harness.unix(PACKAGE), "--force"]
    args += [a for tag in tags for a in ("--tag", tag)]
    args += [a for tag in tag_files for a in ("--tag-file", tag)]
    code, output = pkgtool(*args)
    assert code in (0, 1), f"assemble {tags} {tag_files} failed with {code}: {output}"
    # no stand-in settings: the package's own unzip.exe does the extraction
    harness.unzip_env = {}
    return output


# The row of `pkgtool show` that speaks of the Windows each of Wine's versions stands for (the
# harness's prefix is a 64-bit Windows, so 5.2 is XP x64 or Server 2003 x64).
SHOW_ROW = {"nt40": "Windows NT 4.0", "win2k": "Windows 2000", "winxp": "Windows XP",
            "win2003": "Windows XP x64, Server 2003 x64",
            "winxp64": "Windows XP x64, Server 2003 x64",
            "vista": "Windows Vista and later", "win7": "Windows Vista and later",
            "win10": "Windows Vista and later"}


def show(harness):
    """What `pkgtool show` says of the package: {row: (runs there, tag)}, the silent installer
    options, and the whole report."""
    code, output = pkgtool("show", harness.unix(PACKAGE))
    assert code in (0, 1), f"show failed with {code}: {output}"
    rows = {m.group(2).strip(): (m.group(1) == "yes", m.group(3))
            for m in re.finditer(r"^  (yes|no)  (.*?) {2,}(\w+\.tag)$", output, re.M)}
    silent = re.search(r"^silent mode runs: SETUP\.EXE ([^(]*?)\s+\(", output, re.M)
    assert silent and all(any(r.startswith(label) for r in rows) for label in SHOW_ROW.values()), \
        output
    return rows, silent.group(1), output


def show_says(rows, version):
    """Whether show says the package runs on Wine's `version`, and the tag it names there."""
    return next(answer for row, answer in rows.items() if row.startswith(SHOW_ROW[version]))


def started(result):
    """The command lines the launcher started (the first traced one is the launcher itself)."""
    return result.started[1:]


def install(harness, args, version, work):
    harness.wipe(work, "D:\\Out")
    return harness.run(args, folder=PACKAGE, launch=PACKAGE, version=version, trace=True)


def test_assembled_package_installs(harness):
    cases = [  # stamped tags, tag files, version, arguments, work dir, installer arguments
        (["wxp.tag", "msi.tag"], [], "winxp", "-s -dD:\\Out", "D:\\Out",
         " /qn REBOOT=ReallySuppress"),
        (["vst.tag"], [], "win10", "-s -dD:\\Out", "D:\\Out", " -s -SMS"),
        (["w2k.tag"], ["msi.tag"], "win2k", "-dD:\\Out", "D:\\Out", ""),
        ([harness.tag_for("win2003"), "nt4.tag"], [], "win2003", '-s -d"C:\\My Pkg"', "C:\\My Pkg",
         " -s -SMS"),
        ([], ["vst.tag"], "win7", "-s -dOut", "C:\\Out", " -s -SMS"),
    ]
    for tags, tag_files, version, args, work, options in cases:
        assemble(harness, tags, tag_files)
        result = install(harness, args, version, work)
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
        assert open(harness.unix(work + "\\docs\\readme.txt"), "rb").read() == \
            b"a file in a subfolder\r\n", f"{case}: the package was not extracted whole"
        notice = [] if "-s" in args else [(TITLE, NOTICE)]
        assert (result.boxes, result.gone, result.exit) == (notice, notice, 1), \
            f"{case}: {result.events}"
        harness.wipe(work)


def test_interactive_install_in_temporary_folder(harness):
    work = harness.temp + "QUORVALE"
    harness.wipe(work)
    assemble(harness, ["wxp.tag"])
    check_temporary_run(harness, install(harness, "", "winxp", work), PACKAGE, work, TITLE)


def test_package_without_running_versions_tag_is_refused(harness):
    cases = [  # stamped tags, tag files, version
        (["wxp.tag"], [], "win10"),
        (["vst.tag", "msi.tag"], [], "winxp"),
        (["nt4.tag", "w2k.tag"], [], "winxp"),
        ([other_52_tag(harness)], [], "win2003"),  # the other 5.2 tag has no effect
        ([], [], "winxp"),
        (["msi.tag"], ["debug.tag"], "win10"),  # a debug.tag beside setup.exe is no version tag
    ]
    for tags, tag_files, version in cases:
        assemble(harness, tags, tag_files)
        result = install(harness, "-s -dD:\\Out", version, "D:\\Out")
        case = f"{tags}+{tag_files} on {version}"
        assert (result.boxes, result.exit) == ([REFUSED], 0), f"{case}: {result.events}"
        assert started(result) == [] and result.children == [], f"{case}: {result.started}"
        assert not harness.exists("D:\\Out"), f"{case}: something was extracted"


def test_show_agrees_with_launcher(harness):
    cases = [  # how the package is made: stamped tags, tag files, restamp with, versions to run
        (["wxp.tag", "msi.tag"], [], None, ["winxp", "win10", "win2k"]),
        (["vst.tag"], ["w2k.tag"], None, ["win2k", "win7", "winxp"]),
        (["vst.tag"], [], ["wxp.tag", "msi.tag"], ["win10", "winxp"]),  # restamp replaces
        (["x64.tag"], ["nt4.tag", "msi.tag"], None, ["winxp64", "nt40", "vista"]),
        (["s23.tag"], ["nt4.tag"], None, ["win2003", "nt40", "win10"]),
    ]
    for tags, tag_files, restamp, versions in cases:
        assemble(harness, tags, tag_files)
        if restamp:
            code, output = pkgtool("stamp", "--in-place", harness.unix(PACKAGE + "\\setup.exe"),
                                   *restamp)
            assert code == 0, output
        rows, silent, report = show(harness)
        for version in versions:
            case = f"{tags}+{tag_files} restamped {restamp} on {version}"
            runs, tag = show_says(rows, version)
            assert tag == harness.tag_for(version), \
                f"{case}: show names {tag}, the launcher asks for {harness.tag_for(version)}"
            result = install(harness, "-s -dD:\\Out", version, "D:\\Out")
            if runs:
                assert result.exit == 1 and result.boxes == [], f"{case}: {result.events}"
                assert started(result)[1:2] == [f"D:\\Out\\SETUP.EXE {silent}"], \
                    f"{case}: show said '{silent}', the launcher started {started(result)}"
            else:
                assert (result.boxes, result.exit) == ([REFUSED], 0), \
                    f"{case}: show said it does not run there: {result.events}\n{report}"


def test_show_warnings_match_what_launcher_skips(harness):
    cases = [  # file removed from the assembled package, warning word, what still starts
        ("unzip.exe", "unzip.exe", []),
        # assemble pinned setup.exe, so a missing package.zip fails its check before unzip.exe
        ("package.zip", "package.zip", []),
    ]
    for missing, word, starts in cases:
        assemble(harness, ["wxp.tag"])
        os.remove(harness.unix(PACKAGE + "\\" + missing))
        code, output = pkgtool("show", harness.unix(PACKAGE))
        warnings = [line for line in output.splitlines() if line.startswith("warning:")]
        assert code == 1 and any(word in w for w in warnings), f"{missing}: {output}"
        result = install(harness, "-s -dD:\\Out", "winxp", "D:\\Out")
        assert [c.split(" ")[0].rsplit("\\", 1)[-1] for c in started(result)] == starts, \
            f"{missing}: {result.started}"
        # The pin check or the extraction fails, so the run stops there with 1603.
        assert (result.boxes, result.exit, result.children) == ([], 1603, []), \
            f"{missing}: {result.events}"
    # an installer folder without SETUP.EXE is refused before anything is written
    shutil.rmtree(installer_folder(harness))
    os.makedirs(harness.unix(SOURCE))
    code, output = pkgtool("assemble", "--installer", harness.unix(SOURCE), "--setup",
                           harness.exe("setup.exe"), "--unzip", harness.exe("setup.exe"), "--out",
                           harness.unix("E:\\never"))
    assert code == 3 and "SETUP.EXE" in output and not harness.exists("E:\\never"), output


# --- signed launchers: the stamp inside the signature -----------------------------------------

def signing_kit(harness):
    """A throwaway key and certificate in the harness's folder, made once; never in the source tree.
    Returns (key, certificate)."""
    kit = os.path.join(harness.root, "signing")
    key, cert = os.path.join(kit, "key.pem"), os.path.join(kit, "cert.pem")
    if not os.path.exists(cert):
        os.makedirs(kit, exist_ok=True)
        done = subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                               "-keyout", key, "-out", cert, "-days", "2", "-subj",
                               "/CN=e2e test signer", "-addext", "extendedKeyUsage=codeSigning"],
                              capture_output=True, text=True)
        assert done.returncode == 0, f"openssl: {done.stderr}"
    return key, cert


def signed_launcher(harness, name, nested=False, source=None):
    """build/win64/setup.exe (or `source`) signed with SHA-256, or with SHA-1 and a nested SHA-256
    signature; returns the path of the signed copy in the harness's signing folder."""
    key, cert = signing_kit(harness)
    source = source or harness.exe("setup.exe")
    target = os.path.join(os.path.dirname(cert), name)
    for step, (digest, extra) in enumerate([("sha1", []), ("sha256", ["-nest"])] if nested
                                           else [("sha256", [])]):
        out = target + (".1" if nested and step == 0 else "")
        if os.path.exists(out):
            os.remove(out)
        done = subprocess.run(["osslsigncode", "sign", *extra, "-certs", cert, "-key", key,
                               "-h", digest, "-in", source, "-out", out],
                              capture_output=True, text=True)
        assert done.returncode == 0, f"osslsigncode sign: {done.stdout}{done.stderr}"
        source = out
    return target


def signature_problem(harness, path, signatures):
    """'' when osslsigncode verifies `signatures` signatures of `path` and warns of nothing."""
    _, cert = signing_kit(harness)
    done = subprocess.run(["osslsigncode", "verify", "-in", path, "-CAfile", cert],
                          capture_output=True, text=True)
    said = done.stdout + done.stderr
    if (done.returncode == 0 and f"Number of verified signatures: {signatures}\n" in said
            and "Warning" not in said and "\nSucceeded" in said):
        return ""
    return f"osslsigncode verify exited {done.returncode}:\n{said}"


def runs_where_stamp_says(harness, case, runs_on, refused_on):
    for version in runs_on:
        result = install(harness, "-s -dD:\\Out", version, "D:\\Out")
        assert (result.boxes, result.exit) == ([], 1), f"{case} on {version}: {result.events}"
        assert started(result)[1:2] == ["D:\\Out\\SETUP.EXE -s -SMS"], \
            f"{case} on {version}: {result.started}"
    for version in refused_on:
        result = install(harness, "-s -dD:\\Out", version, "D:\\Out")
        assert (result.boxes, result.exit) == ([REFUSED], 0), \
            f"{case} on {version}: should refuse: {result.events}"
        assert started(result) == [], f"{case} on {version}: {result.started}"


def test_signed_launcher_honours_its_stamp(harness):
    cases = [  # nested signature, stamped by assemble, runs on, refused on; restamped, runs, refused
        (False, ["wxp.tag", harness.tag_for("win2003")], ["winxp", "win2003", "winxp64"],
         ["win10", "win2k"],
         ["vst.tag"], ["win10", "vista"], ["winxp", "win2003"]),
        (True, ["vst.tag"], ["win7", "win10"], ["winxp", "winxp64"],
         ["nt4.tag", "w2k.tag"], ["nt40", "win2k"], ["win10"]),
    ]
    setup = harness.unix(PACKAGE + "\\setup.exe")
    for nested, tags, runs_on, refused_on, restamp, runs_after, refused_after in cases:
        signatures = 2 if nested else 1
        signed = signed_launcher(harness, "nested.exe" if nested else "signed.exe", nested)
        case = f"{'nested' if nested else 'signed'} setup.exe stamped {tags}"
        source = installer_folder(harness)
        code, output = pkgtool("assemble", "--installer", source, "--setup", signed, "--unzip",
                               os.path.join(harness.build, "tools", "unzip", "unzip.exe"),
                               "--out", harness.unix(PACKAGE), "--force",
                               *[a for tag in tags for a in ("--tag", tag)])
        assert code == 0, f"{case}: assemble exited {code}: {output}"
        harness.unzip_env = {}
        assert "; stamp in the signature: " in output, output
        problem = signature_problem(harness, setup, signatures)
        assert not problem, f"{case}: {problem}"
        runs_where_stamp_says(harness, case, runs_on, refused_on)

        code, output = pkgtool("stamp", "--in-place", setup, *restamp)
        assert code == 0, f"{case}: restamp exited {code}: {output}"
        problem = signature_problem(harness, setup, signatures)
        assert not problem, f"{case} restamped {restamp}: {problem}"
        runs_where_stamp_says(harness, f"{case}, restamped {restamp}", runs_after, refused_after)

        code, output = pkgtool("stamp", "--clear", "--in-place", setup)
        assert code == 0 and open(setup, "rb").read() == open(signed, "rb").read(), \
            f"{case}: clearing did not give back the signed launcher: {output}"
        runs_where_stamp_says(harness, f"{case}, cleared", [], ["winxp", "win10"])


def test_launcher_signed_after_stamping_misses_its_stamp(harness):
    key, _ = signing_kit(harness)
    stamped = os.path.join(os.path.dirname(key), "stamped-unsigned.exe")
    code, output = pkgtool("stamp", harness.exe("setup.exe"), stamped, "vst.tag")
    assert code == 0, output
    late = signed_launcher(harness, "signed-late.exe", source=stamped)
    # assemble refuses it, and writes nothing
    code, output = pkgtool("assemble", "--installer", installer_folder(harness), "--setup", late,
                           "--unzip", harness.exe("setup.exe"), "--out", harness.unix("E:\\late"))
    assert code == 3 and "it was stamped before it was signed" in output, output
    assert not harness.exists("E:\\late"), "assemble refused, yet wrote"
    # laid out by hand, show warns, and the launcher indeed does not see the stamp
    assemble(harness)
    shutil.copyfile(late, harness.unix(PACKAGE + "\\setup.exe"))
    rows, _, report = show(harness)
    assert not show_says(rows, "win10")[0] and "warning: setup.exe: it was stamped before it was signed: " \
        "its stamp (vst.tag) now lies before the signature" in report, report
    runs_where_stamp_says(harness, "stamped, then signed", [], ["win10", "winxp"])
    # stamping the signed file puts the tag where the launcher reads it
    code, output = pkgtool("stamp", "--in-place", harness.unix(PACKAGE + "\\setup.exe"), "vst.tag")
    assert code == 0 and "note: a stamp made before signing (vst.tag)" in output, output
    problem = signature_problem(harness, harness.unix(PACKAGE + "\\setup.exe"), 1)
    assert not problem, problem
    runs_where_stamp_says(harness, "stamped, signed, stamped again", ["win10"], ["winxp"])
