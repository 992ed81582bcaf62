"""Pinned packages: pkgtool writes the SHA-256 of package.zip and unzip.exe into setup.exe, and the
launcher starts nothing when either is not what it was pinned to. An assembled package installs; a
package.zip swapped for another valid archive, or an unzip.exe swapped for a program that would
"extract" a planted installer, starts nothing and exits 1603; the files cannot be changed while
the launcher holds them; a pinned launcher signed and then stamped keeps a valid signature and
still refuses a swapped archive; `pkgtool pin` refuses a signed setup.exe and leaves it as it was;
an unpinned launcher installs whatever it finds, as before."""
import os
import shutil
import subprocess

from harness import WINE_START
from suite_log import run_logged
from suite_package import (PACKAGE, TITLE, assemble, installer_folder, pkgtool, signature_problem,
                           signing_kit)

FAILED = 1603
OUT = "D:\\Out"
ZIP = PACKAGE + "\\package.zip"
UNZIP = PACKAGE + "\\unzip.exe"
OTHER = "C:\\bench\\other"
MISMATCH = "{} does not match the launcher's pin; nothing was installed."


def install(harness, args=f"-s -d{OUT}", **more):
    harness.wipe(OUT)
    return harness.run(args, folder=PACKAGE, launch=PACKAGE, version="win10", trace=True, **more)


def started(result):
    """The command lines the launcher started (the first traced one is the launcher itself)."""
    return result.started[1:]


def installed(result):
    """The package's own installer ran from the work folder and the run ended with 1."""
    return ([c["name"] for c in result.children] == ["SETUP.EXE"] and result.exit == 1
            and started(result)[:1] == [f'{UNZIP} "{ZIP}" -d {OUT}'])


def other_archive(harness):
    """A valid archive of another installer (a planted one: it records itself as PLANTED)."""
    source = harness.unix(OTHER + "\\installer")
    shutil.rmtree(harness.unix(OTHER), ignore_errors=True)
    os.makedirs(source)
    shutil.copyfile(harness.exe("childrec.exe"), os.path.join(source, "SETUP.EXE"))
    with open(os.path.join(source, "PostProcess.cmd"), "w") as f:
        f.write("@echo PLANTED>>C:\\bench\\children.log\r\n")
    code, output = pkgtool("assemble", "--installer", source, "--setup", harness.exe("setup.exe"),
                           "--unzip", harness.exe("setup.exe"), "--out",
                           harness.unix(OTHER + "\\pkg"), "--no-pin", "--tag", "vst.tag")
    assert code == 0, output
    return harness.unix(OTHER + "\\pkg\\package.zip")


def fake_unzip(harness):
    """A program that "extracts" a planted installer: the recording stand-in, told to copy a
    payload with its own SETUP.EXE into the -d folder."""
    payload = OTHER + "\\payload"
    harness.wipe(payload)
    harness.write(payload + "\\SETUP.EXE", open(harness.exe("childrec.exe"), "rb").read())
    harness.write(payload + "\\PostProcess.cmd", "@echo PLANTED>>C:\\bench\\children.log\r\n")
    shutil.copyfile(harness.exe("childrec.exe"), harness.unix(UNZIP))
    harness.unzip_env = {"BENCH_UNZIP_FROM": payload}


def pinned_package(harness, tags=("vst.tag",)):
    """Assembled as a packager does: pinned by default, and show finds both files matching."""
    output = assemble(harness, list(tags))
    assert "setup.exe pinned to them" in output, output
    code, report = pkgtool("show", harness.unix(PACKAGE))
    assert code == 0 and "  package.zip   matches " in report and \
        "  unzip.exe     matches " in report, report


def unpinned_package(harness):
    """Assembled with --no-pin: the launcher as it was before pins."""
    code, output = pkgtool("assemble", "--installer", installer_folder(harness), "--setup",
                           harness.exe("setup.exe"), "--unzip",
                           os.path.join(harness.build, "tools", "unzip", "unzip.exe"), "--out",
                           harness.unix(PACKAGE), "--force", "--no-pin", "--tag", "vst.tag")
    assert code == 0 and "not pinned: --no-pin" in output, output
    harness.unzip_env = {}


def test_pinned_package_installs(harness):
    for args in (f"-s -d{OUT}", f"-d{OUT}"):
        pinned_package(harness)
        result = install(harness, args)
        assert installed(result), f"{args}: {result.events}"
        assert result.ends == [f"SCRIPT {OUT}"], f"{args}: {result.ends}"
        assert harness.exists(OUT + "\\docs\\readme.txt"), f"{args}: not extracted whole"


def test_swapped_files_start_nothing(harness):
    cases = [  # what is swapped, how, tags, debug box expected
        ("package.zip", "another valid archive", ("vst.tag",), MISMATCH.format("package.zip")),
        ("package.zip", "another valid archive", ("vst.tag", "exitcode.tag"),
         MISMATCH.format("package.zip")),
        ("unzip.exe", "a program that plants an installer", ("vst.tag",),
         MISMATCH.format("unzip.exe")),
        ("unzip.exe", "a program that plants an installer", ("vst.tag", "exitcode.tag"),
         MISMATCH.format("unzip.exe")),
        ("package.zip", "removed", ("vst.tag",),
         "package.zip cannot be read for its check; nothing was installed. (error 2)"),
        ("package.zip", "one byte added", ("vst.tag",), MISMATCH.format("package.zip")),
    ]
    for name, how, tags, box in cases:
        for debug in (False, True):
            case = f"{name} {how}, {tags}, debug {debug}"
            pinned_package(harness, tags)
            if how == "another valid archive":
                shutil.copyfile(other_archive(harness), harness.unix(ZIP))
            elif how == "removed":
                os.remove(harness.unix(ZIP))
            elif how == "one byte added":
                with open(harness.unix(ZIP), "ab") as f:
                    f.write(b"\0")
            else:
                fake_unzip(harness)
            code, report = pkgtool("show", harness.unix(PACKAGE))
            assert code == 1 and f"warning: {name} " in report, f"{case}: {report}"
            result = install(harness, debug=debug)
            assert (started(result), result.children, result.exit) == ([], [], FAILED), \
                f"{case}: {result.events}"
            assert "PLANTED" not in result.ends and not harness.exists(OUT + "\\SETUP.EXE"), \
                f"{case}: {result.ends}"
            assert ((TITLE, box) in result.boxes) == debug, f"{case}: {result.boxes}"


def hold_program(harness, path, box):
    """Starts a process that tries to open `path` for writing (sharing everything) once the
    launcher shows the box holding `box` (left open by the harness), then presses it."""
    record, until = "C:\\bench\\held.txt", harness.unreleased("C:\\bench\\letgo")
    harness.wipe(record)
    holder = subprocess.Popen([*WINE_START, harness.exe("sharehold.exe"), path, "rw", "rwd",
                               record, until, box], env=harness.env, cwd=harness.unix("C:\\"))
    return holder, lambda: open(harness.unix(record)).read() if harness.exists(record) else ""


def test_files_cannot_be_changed_while_held(harness):
    # The box showing the extraction's command comes after the check and before the extraction
    # starts: a writer then meets a sharing violation (32) while the launcher is pinned, and gets
    # the file when it is not, which shows the test can tell the two apart.
    box = f'{UNZIP} "{ZIP}" -d {OUT}'  # the whole text: the harness leaves only that box
    cases = [  # file, pinned, what the writer gets
        (ZIP, True, ["NOT", "HELD", "32"]),
        (UNZIP, True, ["NOT", "HELD", "32"]),
        (ZIP, False, ["HELD", "RELEASED"]),
    ]
    for path, pinned, record_says in cases:
        case = f"{path}, pinned {pinned}"
        if pinned:
            pinned_package(harness)
        else:
            unpinned_package(harness)
        holder, record = hold_program(harness, path, box)
        try:
            result = install(harness, debug=True, leave=(box,))
        finally:
            harness.release("C:\\bench\\letgo")
            holder.wait(timeout=60)
        assert record().split() == record_says, f"{case}: {record()!r} {result.events}"
        # Unpinned, the writer's hold is what the extraction then meets (how it fares is the
        # extraction tool's own affair); pinned, the writer got nothing and the package installs.
        assert installed(result) or not pinned, f"{case}: {result.events}"


def signed_pinned_package(harness):
    """Assembled (pinned, no stamp), signed with osslsigncode, then stamped with vst.tag."""
    output = assemble(harness, [])
    assert "setup.exe pinned to them" in output, output
    key, cert = signing_kit(harness)
    setup = harness.unix(PACKAGE + "\\setup.exe")
    signed = setup + ".signed"
    done = subprocess.run(["osslsigncode", "sign", "-certs", cert, "-key", key, "-h", "sha256",
                           "-in", setup, "-out", signed], capture_output=True, text=True)
    assert done.returncode == 0, f"osslsigncode sign: {done.stdout}{done.stderr}"
    os.replace(signed, setup)
    code, output = pkgtool("stamp", "--in-place", setup, "vst.tag")
    assert code == 0, output
    problem = signature_problem(harness, setup, 1)
    assert not problem, problem
    return setup


def test_signed_then_stamped_launcher_keeps_its_pins(harness):
    setup = signed_pinned_package(harness)
    code, report = pkgtool("show", harness.unix(PACKAGE))
    assert code == 0 and "  package.zip   matches " in report and \
        "stamp in the signature: vst.tag" in report, report
    result = install(harness)
    assert installed(result), result.events

    shutil.copyfile(other_archive(harness), harness.unix(ZIP))
    result = install(harness, debug=True)
    assert (started(result), result.children, result.exit) == ([], [], FAILED), result.events
    assert (TITLE, MISMATCH.format("package.zip")) in result.boxes, result.boxes
    assert not signature_problem(harness, setup, 1)


def test_pin_refuses_a_signed_setup(harness):
    setup = signed_pinned_package(harness)
    before = open(setup, "rb").read()
    shutil.copyfile(other_archive(harness), harness.unix(ZIP))
    code, output = pkgtool("pin", harness.unix(PACKAGE))
    assert code == 3 and "pin, sign, then stamp" in output, output
    assert open(setup, "rb").read() == before, "pin changed a signed setup.exe"
    assert not signature_problem(harness, setup, 1)


def test_unpinned_launcher_installs_as_before(harness):
    # The plain build, unpinned: whatever package.zip and unzip.exe lie beside it run, as before
    # pins existed (which is what a pinned launcher refuses above).
    cases = [  # what is swapped after assembling, the recorded children, the script's record
        (None, ["SETUP.EXE"], [f"SCRIPT {OUT}"]),
        ("package.zip", ["SETUP.EXE"], ["PLANTED"]),
        ("unzip.exe", ["unzip.exe", "SETUP.EXE"], ["PLANTED"]),
    ]
    for swapped, children, ends in cases:
        unpinned_package(harness)
        if swapped == "package.zip":
            shutil.copyfile(other_archive(harness), harness.unix(ZIP))
        elif swapped == "unzip.exe":
            fake_unzip(harness)
        code, report = pkgtool("show", harness.unix(PACKAGE))
        assert "pins: none (setup.exe is not pinned" in report, report
        result = install(harness)
        assert ([c["name"] for c in result.children], result.exit) == (children, 1), \
            f"{swapped}: {result.events}"
        assert result.ends == ends, f"{swapped}: {result.ends}"


def test_the_log_says_whether_the_files_were_checked(harness):
    pinned = "pins: both files match"
    unpinned = "pins: none"
    mismatch = 'debug box not shown (not in debug mode): "Tolvar Quorvalent": ' + \
        MISMATCH.format("package.zip")
    cases = [  # how the package is made, the line expected, the lines that must not be there
        ("pinned", pinned, [unpinned, mismatch]),
        ("unpinned", unpinned, [pinned, mismatch]),
        ("pinned, package.zip swapped", mismatch, [pinned, unpinned]),
    ]
    for how, line, absent in cases:
        if how == "unpinned":
            unpinned_package(harness)
        else:
            pinned_package(harness)
        if "swapped" in how:
            shutil.copyfile(other_archive(harness), harness.unix(ZIP))
        harness.wipe(OUT)
        result, _, lines = run_logged(harness, f"-s -d{OUT}", folder=PACKAGE, launch=PACKAGE,
                                      version="win10")
        assert line in lines and not set(absent) & set(lines), f"{how}:\n" + "\n".join(lines)
        assert result.exit == (FAILED if "swapped" in how else 1), f"{how}: {result.events}"


def test_refused_package_leaves_a_kept_folder_as_it_was(harness):
    # The -d folder holds an earlier package's installer and script: a package whose archive is
    # not the pinned one is refused before the folder is touched, so they stay as they were.
    pinned_package(harness)
    shutil.copyfile(other_archive(harness), harness.unix(ZIP))
    harness.wipe(OUT)
    harness.write(OUT + "\\SETUP.EXE", b"an earlier installer")
    harness.write(OUT + "\\PostProcess.cmd", "@echo EARLIER>>C:\\bench\\children.log\r\n")
    result = harness.run(f"-s -d{OUT}", folder=PACKAGE, launch=PACKAGE, version="win10", trace=True)
    assert (started(result), result.exit) == ([], FAILED), result.events
    assert open(harness.unix(OUT + "\\SETUP.EXE"), "rb").read() == b"an earlier installer"
    assert harness.exists(OUT + "\\PostProcess.cmd"), "the earlier script was removed"
    harness.wipe(OUT)
