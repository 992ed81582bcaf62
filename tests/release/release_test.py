"""The release bundle a packager downloads, used as a packager would use it.

Without --zip it makes the bundle twice with scripts/release.sh --no-build from the given win32
build (the two must be byte for byte the same). It checks the zip's name and member list, that it
holds that build's programs, unstamped and 32-bit, and the README. Then, under Wine (the bench's
private prefix, display and wineserver), it unpacks the bundle and, with the bundle's own
programs only, assembles a package with pkgtool.exe (Windows paths, run from the bundle folder
as the README shows), checks the assembled files and what `pkgtool.exe show` says, and installs
the package with the bundle's setup.exe, whose unzip.exe extracts it: the children's command
lines, the files extracted, the boxes and the exit codes, on every Windows version Wine emulates
that matters (5.2 both ways), and a version the package does not declare refused.

Prints one line a test and 'N passed, N failed'. Exits 0 when all passed, 1 when one failed, and
77 (skipped) when the checks of the zip passed but this machine cannot run 32-bit programs, saying
why.

Usage: release_test.py --build <win32 build> --version <project version> [--host <host build>]
                       [--zip <bundle to test>] [-k <name part>]"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import time
import traceback
import zipfile

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
from harness import WINE, Harness, Skip, check_temporary_run, clear_temp, pe_bits, why_no_32bit  # noqa: E402

PRODUCT = "quorvalent-setup"
PROGRAMS = {"setup.exe": "setup.exe", "unzip.exe": "tools/unzip/unzip.exe",
            "pkgtool.exe": "tools/pkgtool/pkgtool.exe"}
KNOWN_TAGS = [b"msi.tag", b"exitcode.tag", b"nt4.tag", b"w2k.tag", b"wxp.tag", b"s23.tag",
              b"x64.tag", b"vst.tag", b"debug.tag"]
TITLE = "Tolvar Quorvalent"
REFUSED = ("Quorvalent Check", "This program is not for use under this operating system.")
RELEASE = "E:\\rel"               # where the bundle is unpacked
SOURCE = "C:\\relsrc\\myapp"      # the packager's installer folder
PACKAGE = "E:\\pkg"               # the package assembled from it
SCRIPT = "@echo SCRIPT %CD%>>C:\\bench\\children.log\r\n"


class Context:
    def __init__(self, args):
        self.build = os.path.abspath(args.build)
        self.version = args.version
        self.host = args.host
        self.work = os.path.join(self.build, "release-test")
        self.folder = f"{PRODUCT}-{self.version}-win32"
        self.made = []       # the zips this run made, when it made them
        self.zip = args.zip
        self.bench = None

    def members(self):
        with zipfile.ZipFile(self.zip) as archive:
            return {info.filename: archive.read(info) for info in archive.infolist()}

    def bundle(self, name):
        """The Windows path of a program of the unpacked bundle."""
        return f"{RELEASE}\\{self.folder}\\{name}"


def make_bundle(ctx, dist):
    shutil.rmtree(dist, ignore_errors=True)
    command = ["bash", os.path.join(REPO, "scripts", "release.sh"), "--no-build", "--win32",
               ctx.build, "--dist", dist]
    if ctx.host:
        command += ["--host", ctx.host]
    done = subprocess.run(command, capture_output=True, text=True)
    assert done.returncode == 0, f"release.sh exited {done.returncode}:\n{done.stdout}{done.stderr}"
    made = done.stdout.strip().splitlines()[-1]
    assert os.listdir(dist) == [os.path.basename(made)], \
        f"release.sh left {os.listdir(dist)} in {dist}, said {made}"
    return made


# --- the zip itself ---------------------------------------------------------------------------

def test_zip_name_and_members(ctx):
    assert os.path.basename(ctx.zip) == ctx.folder + ".zip", \
        f"{ctx.zip}: want {ctx.folder}.zip (the CMake project version {ctx.version})"
    with zipfile.ZipFile(ctx.zip) as archive:
        names = archive.namelist()
        assert archive.testzip() is None, "a member's CRC-32 does not match"
    want = [f"{ctx.folder}/{name}" for name in ("README.txt", "pkgtool.exe", "setup.exe",
                                                 "unzip.exe")]
    assert names == want, f"members {names}, want {want} (in this order)"
    # an independent reader agrees: Debian's unzip tests every member
    done = subprocess.run(["unzip", "-tq", ctx.zip], capture_output=True, text=True)
    assert done.returncode == 0, f"unzip -t: {done.stdout}{done.stderr}"


def test_zip_holds_the_builds_programs(ctx):
    members = ctx.members()
    for name, built in PROGRAMS.items():
        data = members[f"{ctx.folder}/{name}"]
        assert data == open(os.path.join(ctx.build, built), "rb").read(), \
            f"{name} differs from {built} of {ctx.build}"
        path = os.path.join(ctx.work, "pe-" + name)
        with open(path, "wb") as f:
            f.write(data)
        assert pe_bits(path) == 32, f"{name} is not a 32-bit program"
    tail = members[f"{ctx.folder}/setup.exe"][-256:]
    stamped = [tag.decode() for tag in KNOWN_TAGS if tag in tail]
    assert not stamped, f"the shipped setup.exe is stamped with {stamped}"


def test_zip_is_reproducible(ctx):
    with zipfile.ZipFile(ctx.zip) as archive:
        infos = archive.infolist()
    times = {info.date_time for info in infos}
    assert len(times) == 1 and min(times)[0] >= 1980, f"entry times {times}"
    assert all(info.extra == b"" for info in infos), "an entry has extra fields (times, ids)"
    if len(ctx.made) == 2:
        first, second = (open(path, "rb").read() for path in ctx.made)
        assert first == second, f"two runs of release.sh made different zips: {ctx.made}"


def test_readme(ctx):
    data = ctx.members()[f"{ctx.folder}/README.txt"]
    assert data.endswith(b"\r\n") and data.count(b"\n") == data.count(b"\r\n") > 50, \
        "README.txt does not have CR LF line ends throughout"
    assert b"\r\r" not in data, "README.txt has doubled CR"
    text = data.decode("utf-8").replace("\r\n", "\n")
    first = text.split("\n", 1)[0]
    assert first.startswith(f"{PRODUCT} {ctx.version}:"), f"first line: {first}"
    leftover = re.findall(r"@[A-Z_]+@", text)
    assert not leftover, f"placeholders left: {leftover}"
    # the facts a packager needs, in the words the README uses
    flat = " ".join(text.split())
    for fact in ["on every Windows 5.2", "it asks for s23.tag, and it never asks for x64.tag",
                 "setup [-s] [-d<directory>]", "0 stopped before installing",
                 "1 the installer ran to its end (or past its six-minute wait); its own exit code",
                 "1603 the installation could not be carried out",
                 "1633 a Windows version the package does not declare",
                 "pin, sign, then stamp", "pin refuses it and leaves it as it was",
                 "A setup.exe signed after stamping has its stamp outside the last 256 bytes",
                 "pkgtool pin <package-folder>",
                 "setup -s -d<dir>",
                 "Tell the deployment tool that 1 is success, 0 \"not installed\" and 1603 failure",
                 "Without exitcode.tag the installer's own exit code is not passed on",
                 "C:\\Windows\\Temp",
                 "SYSTEM, the Administrators group and the user the launcher runs as",
                 "pkgtool assemble --installer", "pkgtool stamp --in-place", "pkgtool show",
                 "pkgtool --version"]:
        assert fact in flat, f"README.txt does not say: {fact}"
    for tag in KNOWN_TAGS:
        assert re.search(rf"^  {re.escape(tag.decode())} ", text, re.M), f"no row for {tag}"
    # all of it made from README.md, as `release.sh --readme` makes it
    made = os.path.join(ctx.work, "README-only.txt")
    done = subprocess.run(["bash", os.path.join(REPO, "scripts", "release.sh"), "--readme", made],
                          capture_output=True, text=True)
    assert done.returncode == 0, f"release.sh --readme exited {done.returncode}: {done.stderr}"
    want = open(made, encoding="utf-8").read()
    assert text == want.replace("@NAME@", PRODUCT).replace("@VERSION@", ctx.version), \
        "README.txt is not what release.sh --readme makes of README.md"


# --- under Wine: the bundle's programs at work --------------------------------------------------

def pkgtool(ctx, *args, cwd=None):
    """Runs the bundle's pkgtool.exe under Wine from the Windows folder `cwd` (default the bundle
    folder); returns its exit code and output (CR LF made LF)."""
    bench = ctx.bench
    out = os.path.join(bench.root, "pkgtool.out")
    with open(out, "wb") as f:
        done = subprocess.run([WINE, ctx.bundle("pkgtool.exe"), *args], env=bench.env,
                              cwd=bench.unix(cwd or f"{RELEASE}\\{ctx.folder}"), stdout=f,
                              stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, timeout=120)
    return done.returncode, open(out, "rb").read().decode("latin-1").replace("\r\n", "\n")


def installer_folder(bench):
    bench.wipe(SOURCE)
    files = {"SETUP.EXE": open(bench.exe("childrec.exe"), "rb").read(),
             "data.txt": b"package data\r\n", "docs/readme.txt": b"a file in a subfolder\r\n",
             "PostProcess.cmd": SCRIPT.encode()}
    for name, data in files.items():
        bench.write(SOURCE + "\\" + name.replace("/", "\\"), data)
    return files


def assemble(ctx, tags=(), tag_files=(), want_code=0):
    """Assembles PACKAGE with the bundle's pkgtool.exe, setup.exe and unzip.exe, named relative to
    the bundle folder as the README's example does; returns (installer files, output)."""
    files = installer_folder(ctx.bench)
    args = ["assemble", "--installer", SOURCE, "--setup", "setup.exe", "--unzip", "unzip.exe",
            "--out", PACKAGE, "--force"]
    args += [a for tag in tags for a in ("--tag", tag)]
    args += [a for tag in tag_files for a in ("--tag-file", tag)]
    code, output = pkgtool(ctx, *args)
    assert code == want_code, f"assemble {tags}+{tag_files}: exit {code}, want {want_code}:\n{output}"
    ctx.bench.unzip_env = {}  # the package's own unzip.exe extracts: no stand-in
    return files, output


def install(ctx, args, version, work="D:\\Out"):
    ctx.bench.wipe(work, "D:\\Out")
    return ctx.bench.run(args, folder=PACKAGE, launch=PACKAGE, version=version, trace=True)


def started(result):
    """The command lines the launcher started (the first traced one is the launcher itself)."""
    return result.started[1:]


def test_bundle_pkgtool_version(ctx):
    code, output = pkgtool(ctx, "--version")
    assert (code, output) == (0, f"pkgtool {ctx.version}\n"), \
        f"pkgtool.exe --version: exit {code}, printed {output!r}; the project is {ctx.version}"


def test_assembled_package_files(ctx):
    bench = ctx.bench
    files, output = assemble(ctx, ["wxp.tag", "s23.tag"])
    assert f"wrote {PACKAGE}\\package.zip: " in output, output
    folder = bench.unix(PACKAGE)
    assert sorted(os.listdir(folder)) == ["package.zip", "setup.exe", "unzip.exe"], \
        sorted(os.listdir(folder))
    shipped = {name: open(bench.unix(ctx.bundle(name)), "rb").read()
               for name in ("setup.exe", "unzip.exe")}
    assert open(os.path.join(folder, "unzip.exe"), "rb").read() == shipped["unzip.exe"], \
        "the package's unzip.exe is not the bundle's"
    setup = open(os.path.join(folder, "setup.exe"), "rb").read()
    assert setup.startswith(shipped["setup.exe"]), "the package's setup.exe is not the bundle's"
    stamp = setup[len(shipped["setup.exe"]):].lstrip(b"\0")
    assert sorted(stamp.split(b"\r\n")) == [b"", b"s23.tag", b"wxp.tag"] and \
        stamp.endswith(b"\r\n") and len(setup) - len(shipped["setup.exe"]) <= 256, \
        f"the stamp after the launcher's image: {setup[len(shipped['setup.exe']):]!r}"
    with zipfile.ZipFile(os.path.join(folder, "package.zip")) as archive:
        assert archive.testzip() is None, "package.zip: a CRC-32 does not match"
        entries = {i.filename: archive.read(i) for i in archive.infolist() if not i.is_dir()}
        folders = [i.filename for i in archive.infolist() if i.is_dir()]
    assert entries == files and folders == ["docs/"], \
        f"package.zip holds {sorted(entries)} and folders {folders}, want {sorted(files)}"

    code, report = pkgtool(ctx, "show", PACKAGE)
    assert code == 0, f"show: exit {code}:\n{report}"
    rows = {m.group(2).strip(): (m.group(1) == "yes", m.group(3))
            for m in re.finditer(r"^  (yes|no)  (.*?) {2,}(\w+\.tag)$", report, re.M)}
    assert rows == {
        "Windows NT 4.0": (False, "nt4.tag"), "Windows 2000": (False, "w2k.tag"),
        "Windows XP": (True, "wxp.tag"), "Windows Server 2003 (x86)": (True, "s23.tag"),
        "Windows XP x64, Server 2003 x64": (True, "s23.tag"),
        "Windows Vista and later (7, 8, 10, 11)": (False, "vst.tag"),
        "never asked for by a 32-bit setup.exe": (False, "x64.tag")}, report
    assert f"  setup.exe     found, {len(setup)} bytes, 32-bit (i386)" in report, report


def test_silent_install_into_named_folder(ctx):
    bench = ctx.bench
    cases = [  # stamped tags, tag files, Windows version, installer's options
        (["wxp.tag", "s23.tag"], [], "winxp", "-s -SMS"),
        (["vst.tag"], ["msi.tag"], "win10", "/qn REBOOT=ReallySuppress"),
    ]
    for tags, tag_files, version, options in cases:
        files, _ = assemble(ctx, tags, tag_files)
        result = install(ctx, "-s -dD:\\Out", version)
        case = f"{tags}+{tag_files} on {version}"
        assert started(result) == [
            f'{PACKAGE}\\unzip.exe "{PACKAGE}\\package.zip" -d D:\\Out',
            f"D:\\Out\\SETUP.EXE {options}", "D:\\Out\\PostProcess.cmd"], \
            f"{case}: {result.started}"
        assert [(c["name"], c["cmd"], c["cwd"]) for c in result.children] == [
            ("SETUP.EXE", f"D:\\Out\\SETUP.EXE {options}", "D:\\Out")], f"{case}: {result.children}"
        assert result.ends == ["SCRIPT D:\\Out"], f"{case}: PostProcess.cmd: {result.ends}"
        for name, data in files.items():
            path = bench.unix("D:\\Out\\" + name.replace("/", "\\"))
            assert os.path.isfile(path) and open(path, "rb").read() == data, \
                f"{case}: {name} was not extracted as packed"
        assert (result.boxes, result.exit) == ([], 1), f"{case}: {result.events}"


def test_every_52_asks_for_s23(ctx):
    assemble(ctx, ["s23.tag"])
    for version in ("win2003", "winxp64"):
        result = install(ctx, "-s -dD:\\Out", version)
        assert (result.boxes, result.exit) == ([], 1), f"s23.tag on {version}: {result.events}"
        assert started(result)[1:2] == ["D:\\Out\\SETUP.EXE -s -SMS"], \
            f"s23.tag on {version}: {result.started}"
    # x64.tag has no effect on the 32-bit launcher: pkgtool warns, the launcher refuses
    _, output = assemble(ctx, ["x64.tag"], want_code=1)
    assert re.search(r"^warning: x64\.tag .*has no effect", output, re.M), output
    for version in ("win2003", "winxp64"):
        result = install(ctx, "-s -dD:\\Out", version)
        assert (result.boxes, result.exit) == ([REFUSED], 0), \
            f"x64.tag on {version}: should be refused: {result.events}"
        assert started(result) == [], f"x64.tag on {version}: {result.started}"


def test_interactive_install_in_temporary_folder(ctx):
    bench = ctx.bench
    work = bench.temp + "QUORVALE"
    clear_temp(bench)
    assemble(ctx, ["wxp.tag"])
    check_temporary_run(bench, install(ctx, "", "winxp", work), PACKAGE, work, TITLE)


def test_version_not_declared_is_refused(ctx):
    assemble(ctx, ["wxp.tag", "s23.tag"])
    for version in ("win10", "vista", "win2k", "nt40"):
        for args in ("-s -dD:\\Out", ""):
            result = install(ctx, args, version)
            case = f"wxp.tag s23.tag on {version} with '{args}'"
            assert (result.boxes, result.exit) == ([REFUSED], 0), f"{case}: {result.events}"
            assert started(result) == [] and result.children == [], f"{case}: {result.started}"
            assert not ctx.bench.exists("D:\\Out"), f"{case}: D:\\Out was made"


def test_help_exits_0(ctx):
    assemble(ctx, ["wxp.tag"])
    result = install(ctx, "-h", "winxp")
    assert result.exit == 0 and len(result.boxes) == 1, result.events
    title, text = result.boxes[0]
    assert text.startswith("Usage: setup [-s] [-d<directory>]"), text
    major_minor = ".".join(ctx.version.split(".")[:2])
    assert title.endswith(" " + major_minor), \
        f"the usage box's title '{title}' does not end with the version {major_minor}"
    assert started(result) == [], result.started


ZIP_TESTS = [test_zip_name_and_members, test_zip_holds_the_builds_programs,
             test_zip_is_reproducible, test_readme]
WINE_TESTS = [test_bundle_pkgtool_version, test_assembled_package_files,
              test_silent_install_into_named_folder, test_every_52_asks_for_s23,
              test_interactive_install_in_temporary_folder, test_version_not_declared_is_refused,
              test_help_exits_0]


def run_tests(ctx, tests, pattern, tally):
    for fn in tests:
        if pattern not in fn.__name__:
            continue
        began = time.time()
        try:
            fn(ctx)
            tally[0] += 1
            print(f"PASS {fn.__name__} ({time.time() - began:.1f}s)", flush=True)
        except AssertionError as error:
            tally[1] += 1
            print(f"FAIL {fn.__name__}: {error}", flush=True)
        except Exception:
            tally[1] += 1
            print(f"FAIL {fn.__name__}: error\n{traceback.format_exc()}", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="the win32 build")
    parser.add_argument("--version", required=True, help="the CMake project version")
    parser.add_argument("--host", help="the host build whose pkgtool gives release.sh the version")
    parser.add_argument("--zip", help="test this bundle instead of making one")
    parser.add_argument("-k", default="", help="run only tests whose name contains this")
    args = parser.parse_args()
    ctx = Context(args)
    os.makedirs(ctx.work, exist_ok=True)
    tally = [0, 0]
    if not ctx.zip:
        try:
            ctx.made = [make_bundle(ctx, os.path.join(ctx.work, f"dist-{n}")) for n in (1, 2)]
            ctx.zip = ctx.made[0]
            print(f"PASS release.sh --no-build made {ctx.zip} twice", flush=True)
        except AssertionError as error:
            print(f"FAIL release.sh: {error}")
            print("0 passed, 1 failed")
            return 1
    run_tests(ctx, ZIP_TESTS, args.k, tally)

    why = why_no_32bit()
    if why:
        print(f"{tally[0]} passed, {tally[1]} failed")
        if tally[1]:
            return 1
        print(f"SKIPPED: the bundle's programs under Wine: {why}")
        return 77
    ctx.bench = Harness(ctx.build, root=os.path.join(ctx.work, "wine"))
    try:
        try:
            ctx.bench.start()
        except Skip as skipped:
            print(f"SKIPPED: the bundle's programs under Wine: {skipped}")
            return 1 if tally[1] else 77
        ctx.bench.wipe(RELEASE)
        with zipfile.ZipFile(ctx.zip) as archive:
            archive.extractall(ctx.bench.unix(RELEASE))
        run_tests(ctx, WINE_TESTS, args.k, tally)
    finally:
        ctx.bench.stop()
    print(f"{tally[0]} passed, {tally[1]} failed")
    return 1 if tally[1] or not tally[0] else 0


if __name__ == "__main__":
    sys.exit(main())
