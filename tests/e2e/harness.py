"""The end-to-end test harness under Wine: a private prefix, a display and a warm wineserver,
package folders laid out on drives C:, D: and E:, and one launcher run per scenario with its boxes,
children and exit code recorded."""
import itertools
import os
import re
import shutil
import signal
import subprocess
import time
import zipfile
from dataclasses import dataclass, field

import wine_prefix
from wine_prefix import WINE, WINE_START, WINESERVER

WINE32 = "/usr/lib/wine/wine"  # from wine32:i386; without it no 32-bit program runs
NOTICE = "Copying Files. Please wait."
REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def fail(message):
    raise SystemExit(f"harness: {message}")


# Wine's emulated versions and the tag the launcher asks for on each. On 5.2 that depends on the
# processor architecture the launcher is told: x86 for a 32-bit launcher, even on 64-bit Windows
# (s23.tag, never x64.tag), and x64 for the 64-bit twin (x64.tag, never s23.tag).
VERSION_TAGS = [("nt40", "nt4.tag"), ("win2k", "w2k.tag"), ("winxp", "wxp.tag"),
                ("win2003", "5.2"), ("winxp64", "5.2"), ("vista", "vst.tag"), ("win7", "vst.tag"),
                ("win8", "vst.tag"), ("win10", "vst.tag")]


class Skip(Exception):
    """The suite cannot run on this machine; the reason says why."""


def pe_bits(path):
    """32 or 64: the machine type of a PE file (i386 or AMD64)."""
    with open(path, "rb") as f:
        data = f.read(4096)
    at = int.from_bytes(data[0x3C:0x40], "little")
    machine = int.from_bytes(data[at + 4:at + 6], "little")
    if data[:2] != b"MZ" or data[at:at + 4] != b"PE\0\0" or machine not in (0x14C, 0x8664):
        fail(f"{path} is not an i386 or AMD64 PE program")
    return 32 if machine == 0x14C else 64


def why_no_32bit():
    """Why 32-bit Windows programs cannot run here, or None when they can."""
    probe = subprocess.run(["bash", os.path.join(REPO, "scripts", "can-run-32bit.sh")])
    if probe.returncode != 0:
        return "this kernel does not run 32-bit x86 programs"
    if not os.access(WINE32, os.X_OK):
        return f"{WINE32} is missing: wine32:i386 is not installed (scripts/setup-deps.sh)"
    return None


@dataclass
class Result:
    boxes: list = field(default_factory=list)     # (title, text) in order of appearance
    gone: list = field(default_factory=list)      # (title, text) of left boxes the launcher closed
    children: list = field(default_factory=list)  # dicts: name, cmd, cwd, title, flags, show, notice,
    #                                               tick (GetTickCount at its start)
    ends: list = field(default_factory=list)      # lines children wrote at their end
    exit: int = None
    timed_out: bool = False
    events: list = field(default_factory=list)
    started: list = field(default_factory=list)   # with `trace`: every command line started
    dacls: list = field(default_factory=list)     # children's (folder, entries, Everyone has one)
    records: list = field(default_factory=list)   # every line of the children's log, in order
    start_tick: int = None  # GetTickCount when the launcher was started (one clock in the prefix)
    end_tick: int = None    # and when it ended
    trace: str = ""         # with `trace`: Wine's whole process trace of the run

    @property
    def took_ms(self):
        """How long the launcher ran, measured inside Wine (no Wine loader start-up in it)."""
        if self.start_tick is None or self.end_tick is None:
            return None
        return (self.end_tick - self.start_tick) & 0xFFFFFFFF


# The thread id is the field before ":trace:" (with +pid or +timestamp more fields come first).
_CREATE = re.compile(r'([0-9a-fA-F]+):trace:process:CreateProcessInternalW app (\S+) cmdline L"(.*)"$')
_STARTED = re.compile(r"([0-9a-fA-F]+):trace:process:CreateProcessInternalW started process ")
_ESCAPES = {"\\": "\\", '"': '"', "n": "\n", "r": "\r", "t": "\t"}
_ESCAPE = re.compile(r'\\([0-9a-fA-F]{4}|x[0-9a-fA-F]{2}|[\\"nrt])')


def wine_unescape(text):
    """The text Wine's debug strings stand for: \\, \", \n, \r, \t, and \XXXX (four hex digits,
    a UTF-16 unit: Wine writes every character outside printable ASCII so, e.g. \043f for the
    Cyrillic small letter pe). Surrogate pairs are joined. Anything else is left as it is."""
    def one(match):
        code = match.group(1)
        if code in _ESCAPES:
            return _ESCAPES[code]
        return chr(int(code[1:] if code[0] == "x" else code, 16))
    out = _ESCAPE.sub(one, text)
    return out.encode("utf-16-le", "surrogatepass").decode("utf-16-le", "replace")


def started_commands(trace):
    """The command lines of the processes Wine's process trace shows started, in order, without
    Wine's console hosts. A command whose start failed is left out."""
    commands, asked = [], {}
    for line in trace.splitlines():
        found = _CREATE.search(line)
        if found:
            thread, program, quoted = found.groups()
            # Wine's console hosts, and the harness's driver itself when Wine starts it by
            # CreateProcess (a 32-bit driver under WOW64), are not the launcher's.
            helper = program.lower().endswith(('conhost.exe"', 'launchrec.exe"'))
            asked[thread] = None if helper else wine_unescape(quoted)
            continue
        found = _STARTED.search(line)
        if found and asked.get(found.group(1)) is not None:
            commands.append(asked.pop(found.group(1)))
    return commands


def decode_record(data):
    """The lines of a record: the harness's own programs write UTF-8; cmd.exe's ">>" writes in the
    ANSI code page (1252 here), so a line that is not UTF-8 is read as that."""
    lines = []
    for raw in data.split(b"\n"):
        raw = raw.rstrip(b"\r")
        try:
            lines.append(raw.decode("utf-8"))
        except UnicodeDecodeError:
            lines.append(raw.decode("cp1252", "replace"))
    if lines and lines[-1] == "":
        lines.pop()
    return lines


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def wait_until(condition, seconds, what, step=0.02):
    """Polls `condition` until it holds or `seconds` have passed. Every wait of the harness says
    what it waits for: running out raises an AssertionError naming it."""
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {seconds} s waiting for {what}")
        time.sleep(step)


def temp_leftovers(harness, temp=None):
    """The launcher's temporary folders (QUORVALE, QUORVALE.1, ...) under `temp` (default: the
    harness's temporary path), sorted; not its logs (QUORVALE-<date>-<time>-<pid>.log)."""
    unix = harness.unix(temp or harness.temp)
    if not os.path.isdir(unix):
        return []
    return sorted(n for n in os.listdir(unix)
                  if n.upper() == "QUORVALE" or n.upper().startswith("QUORVALE."))


def check_temporary_run(harness, result, package, work, title):
    """The checks of an interactive run, in the temporary folder `work`, of an assembled package
    whose installer and script record themselves: the three commands (the first traced one is the
    launcher itself), the notice up and closed, the script's record, exit 1, and no folder left."""
    assert result.started[1:] == [f'{package}\\unzip.exe "{package}\\package.zip" -d {work}',
                                  f"{work}\\SETUP.EXE", f"{work}\\PostProcess.cmd"], result.started
    assert result.boxes == [(title, NOTICE)] and result.gone == [(title, NOTICE)], result.events
    assert result.ends == [f"SCRIPT {work}"], result.ends
    assert result.exit == 1, result.events
    assert not harness.exists(work), f"the temporary folder {work} is still there"


def write_damaged_archive(harness, before=()):
    """Rewrites E:\\pkg\\package.zip, stored: SETUP.EXE (the recording stand-in), the (name, data)
    entries `before`, then last.txt, whose data no longer matches its CRC. The extraction writes
    every entry before it, then fails on it."""
    archive = harness.unix("E:\\pkg\\package.zip")
    payload = b"the last entry\r\n" * 64
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_STORED) as z:
        z.writestr("SETUP.EXE", open(harness.exe("childrec.exe"), "rb").read())
        for name, data in before:
            z.writestr(name, data)
        z.writestr("last.txt", payload)
    data = bytearray(open(archive, "rb").read())
    data[data.rfind(payload) + 100] ^= 0xFF  # its CRC no longer matches
    open(archive, "wb").write(bytes(data))


def clear_temp(harness, temp=None):
    """Removes the launcher's temporary folders under `temp`; a link at such a name is removed,
    never followed."""
    temp = temp or harness.temp
    for name in temp_leftovers(harness, temp):
        path = harness.unix(temp + name)
        if os.path.islink(path):
            os.remove(path)
        else:
            harness.wipe(temp + name)


def snapshot(harness, root):
    """Every entry under `root`, relative, with its mode and modification time."""
    out = {}
    for dirpath, dirs, files in os.walk(harness.unix(root)):
        for name in dirs + files:
            full = os.path.join(dirpath, name)
            st = os.lstat(full)
            out[os.path.relpath(full, harness.unix(root))] = (st.st_mode, st.st_mtime_ns)
    return out


def remove_tree(harness, path, cwd="C:\\bench"):
    """Removes `path` with the launcher's own tree removal (treetest.exe), from `cwd`. Returns how
    many passes it tried again (each after a sleep: something could not be removed at once)."""
    done = subprocess.run([*WINE_START, harness.exe("treetest.exe"), path], env=harness.env,
                          cwd=harness.unix(cwd), timeout=60, stdout=subprocess.PIPE, text=True)
    retries = re.search(r"^RETRIES (\d+)\r?$", done.stdout, re.M)
    assert done.returncode == 0 and retries, \
        f"treetest.exe {path!r}: exit {done.returncode}, printed {done.stdout!r}"
    return int(retries.group(1))


class Harness:
    def __init__(self, build_dir, root=None):
        """`root` holds the prefix and the D: and E: drives (default <build_dir>/e2e); give each
        harness that may run at the same time as another its own."""
        self.build = os.path.abspath(build_dir)
        self.root = os.path.abspath(root) if root else os.path.join(self.build, "e2e")
        self.prefix = os.path.join(self.root, "prefix")
        self.drives = {"c": os.path.join(self.prefix, "drive_c"),
                       "d": os.path.join(self.root, "drive_d"),
                       "e": os.path.join(self.root, "drive_e")}
        self.xvfb = None
        self.env = None
        self.temp = None
        self.unzip_env = {}
        # BENCH_WINEDEBUG adds Wine debug channels to every Wine process of the harness (to
        # diagnose; each one's stderr is kept in <root>/wine-logs).
        self.debug = os.environ.get("BENCH_WINEDEBUG", "")
        self.logs = os.path.join(self.root, "wine-logs")
        self.wine_runs = itertools.count(1)  # numbers the stderr files, in order of start

    # --- life cycle -------------------------------------------------------------------------
    def start(self):
        for tool in (WINE, WINESERVER, shutil.which("Xvfb") or "/usr/bin/Xvfb"):
            if not os.access(tool, os.X_OK):
                fail(f"{tool} is missing: run scripts/setup-deps.sh")
        self.bits = pe_bits(self.exe("setup.exe"))
        can32 = why_no_32bit()
        if self.bits == 32 and can32:
            raise Skip(f"the 32-bit programs cannot run here: {can32}")
        os.makedirs(self.root, exist_ok=True)
        if os.path.isdir(self.logs):
            shutil.rmtree(self.logs)
        os.makedirs(self.logs)
        display = self._start_display()
        self.env = dict(os.environ, WINEPREFIX=self.prefix, DISPLAY=display,
                        WINEDEBUG="-all,err+all" + (f",{self.debug}" if self.debug else ""),
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        # A fresh prefix is a copy of the template that every Wine test of the tree shares.
        wine_prefix.ensure_prefix(wine_prefix.template_of(self.build), self.prefix,
                                  need32=can32 is None, env=self.env)
        subprocess.run([WINESERVER, "-p"], env=self.env, check=True)
        # The prefix is kept warm from run to run; what an earlier run left in the harness's own
        # folders (a run stopped half way) is cleared.
        for folder in (self.drives["d"], self.drives["e"], self.unix("C:\\bench")):
            if os.path.isdir(folder):
                subprocess.run(["chmod", "-R", "u+w", folder])
                shutil.rmtree(folder)
        for letter in ("d", "e"):
            os.makedirs(self.drives[letter], exist_ok=True)
            link = os.path.join(self.prefix, "dosdevices", letter + ":")
            if os.path.lexists(link):
                os.remove(link)
            os.symlink(self.drives[letter], link)
        self._hold_desktop()
        probe = self._job(cmd="")
        temps = [e[5:] for e in probe.events if e.startswith("TEMP ")]
        if not temps:
            fail(f"the harness driver did not run under Wine: {probe.events}")
        self.temp = temps[0]

    def _hold_desktop(self):
        """Starts the driver that keeps Wine's desktop up for the whole harness, and waits until it
        is up. Without it Wine ends its desktop process seconds after each run, and the next run
        starts it again while the launcher starts its first child: measured, up to three
        processes (the driver, the launcher's console child and that child's console host) each
        started explorer.exe /desktop during one run, and each run paid about 2 s for it."""
        self.wipe("C:\\bench\\hold-release")
        self.holder = self._start_job("hold", cmd="", hold="C:\\bench\\hold-release")
        wait_until(lambda: any(e.startswith("READY") for e in self._events(self.holder)) or
                   self.holder["process"].poll() is not None,
                   180, "Wine's desktop to come up (first start of a prefix: services too)")
        if self.holder["process"].poll() is not None:
            fail(f"the desktop holder ended at once: {self._events(self.holder)}")

    def stop(self):
        holder = getattr(self, "holder", None)
        if holder and holder["process"].poll() is None:
            self.write("C:\\bench\\hold-release", "stop\r\n")
            try:
                holder["process"].wait(timeout=30)
            except subprocess.TimeoutExpired:
                holder["process"].kill()
        if self.env:
            subprocess.run([WINESERVER, "-k"], env=self.env, stderr=subprocess.DEVNULL)
        if self.xvfb:
            self.xvfb.send_signal(signal.SIGTERM)
            self.xvfb.wait(timeout=10)

    def _start_display(self):
        """Starts an Xvfb of the harness's own on the first free display of BENCH_DISPLAYS (a range
        such as "73-79"; default 90-139). Harnesses of other builds and other users may start theirs
        at the same moment: a display counts as ours only when its lock file names our Xvfb."""
        first, _, last = os.environ.get("BENCH_DISPLAYS", "90-139").partition("-")
        for number in range(int(first), int(last or first) + 1):
            lock = f"/tmp/.X{number}-lock"
            if os.path.exists(lock):
                continue
            proc = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1024x768x24",
                                     "-nolisten", "tcp"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                # Xvfb writes its lock, then opens its socket: about 0.1 s, seconds when loaded.
                wait_until(lambda: proc.poll() is not None or (
                    os.path.exists(f"/tmp/.X11-unix/X{number}") and self._lock_pid(lock) == proc.pid),
                    30, f"Xvfb :{number} to open its socket")
            except AssertionError:
                pass
            if proc.poll() is None and self._lock_pid(lock) == proc.pid:
                self.xvfb = proc
                return f":{number}"
            proc.kill()  # lost the display to another harness, or never came up
            proc.wait()
        fail(f"no display could be started in {first}-{last} (BENCH_DISPLAYS)")

    @staticmethod
    def _lock_pid(lock):
        try:
            return int(open(lock).read().strip() or 0)
        except (OSError, ValueError):
            return None

    def tag_for(self, version):
        """The tag this build's launcher asks for under Wine's emulated `version`."""
        tag = dict(VERSION_TAGS)[version]
        return tag if tag != "5.2" else ("s23.tag" if self.bits == 32 else "x64.tag")

    # --- Wine processes -------------------------------------------------------------------------
    def wine(self, args, name, env=None, cwd=None, stdout=subprocess.DEVNULL):
        """Starts `wine64 <args>` (without address randomisation, see WINE_START) and returns (the Popen, the file its stderr goes to). The stderr
        of every Wine process the harness starts goes to a file of its own under <root>/wine-logs,
        kept after the run: never to a pipe, which every process the program starts inherits, so
        that reading it to its end would wait for a child that outlives the program."""
        path = os.path.join(self.logs, f"{next(self.wine_runs):04d}-{name}.txt")
        with open(path, "wb") as stderr:
            process = subprocess.Popen([*WINE_START, *args], env=env or self.env, cwd=cwd,
                                       stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr)
        return process, path

    # --- paths --------------------------------------------------------------------------------
    def unix(self, windows_path):
        """The Unix path of a Windows path on C:, D: or E:."""
        drive, rest = windows_path[0].lower(), windows_path[2:].replace("\\", "/").lstrip("/")
        return os.path.join(self.drives[drive], rest)

    def exe(self, name):
        if name.startswith("setup"):
            return os.path.join(self.build, name)
        return os.path.join(self.build, "tests", "e2e", name)

    def wipe(self, *windows_paths):
        for path in windows_paths:
            unix = self.unix(path)
            if os.path.islink(unix) or os.path.isfile(unix):
                os.remove(unix)
            elif os.path.isdir(unix):
                subprocess.run(["chmod", "-R", "u+w", unix])
                shutil.rmtree(unix)

    def write(self, windows_path, data=b""):
        unix = self.unix(windows_path)
        os.makedirs(os.path.dirname(unix), exist_ok=True)
        with open(unix, "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode())

    def exists(self, windows_path):
        return os.path.lexists(self.unix(windows_path))

    # --- a package ----------------------------------------------------------------------------
    def package(self, folder="E:\\pkg", tag_files=(), stamp=(), stamp_padding=0, unzip=True,
                zip_file=True, installer=True, script=None, setup="setup.exe", real_zip=False):
        """Lays out a package folder: setup.exe (stamped with `stamp`, then `stamp_padding` bytes),
        unzip.exe (the recording stand-in), package.zip, tag files. The payload holds SETUP.EXE
        (the stand-in), data.txt and, when `script` is given, PostProcess.cmd with that text. With
        `real_zip` the payload is zipped into package.zip and the stand-in hands the extraction to
        the project's own unzip.exe; otherwise it copies the payload into the work directory."""
        self.wipe(folder)
        # work directories kept by earlier runs must not feed this one
        for name in os.listdir(self.drives["d"]):
            self.wipe("D:\\" + name)
        exe = open(self.exe(setup), "rb").read()
        tail = b"".join(tag.encode() + b"\r\n" for tag in stamp) + b"\0" * stamp_padding
        self.write(folder + "\\setup.exe", exe + tail)
        if unzip:
            self.write(folder + "\\unzip.exe", open(self.exe("childrec.exe"), "rb").read())
        if zip_file:
            self.write(folder + "\\package.zip", b"PK\x05\x06" + b"\0" * 18)
        for tag in tag_files:
            self.write(folder + "\\" + tag, b"")
        payload = "C:\\bench\\payload"
        self.wipe(payload)
        os.makedirs(self.unix(payload))
        if installer:
            self.write(payload + "\\SETUP.EXE", open(self.exe("childrec.exe"), "rb").read())
        self.write(payload + "\\data.txt", "package data\r\n")
        if script is not None:
            self.write(payload + "\\PostProcess.cmd", script)
        self.unzip_env = {"BENCH_UNZIP_FROM": payload}
        if real_zip:
            self.write(payload + "\\docs\\readme.txt", "a file in a subfolder\r\n")
            archive = self.unix(folder + "\\package.zip") if zip_file else None
            if archive:
                with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
                    for dirpath, _, files in os.walk(self.unix(payload)):
                        for name in files:
                            full = os.path.join(dirpath, name)
                            z.write(full, os.path.relpath(full, self.unix(payload)))
            real = os.path.join(self.build, "tools", "unzip", "unzip.exe")
            self.write("C:\\bench\\realunzip.exe", open(real, "rb").read())
            self.unzip_env = {"BENCH_UNZIP_EXEC": "C:\\bench\\realunzip.exe"}
        return folder

    def child_log(self):
        """The children's log; empty while there is none. A test's own thread may read it while
        the next run removes it, so a log that goes between the look and the read is none too."""
        try:
            return decode_record(read_file(self.unix("C:\\bench\\children.log")))
        except FileNotFoundError:
            return []

    def await_child_line(self, line, seconds):
        """Waits for a child that outlived the launcher to write `line`; returns whether it did."""
        try:
            wait_until(lambda: line in self.child_log(), seconds, f"a child to write {line!r}",
                       step=0.05)
            return True
        except AssertionError:
            return False

    def await_children(self, count, seconds=30):
        """Waits until `count` children have recorded their start (those that outlive the
        launcher may record late); an AssertionError says how many came."""
        def came():
            return sum(line.startswith("CHILD ") for line in self.child_log()) >= count
        try:
            wait_until(came, seconds, f"{count} children to record their start", step=0.05)
        except AssertionError as error:
            raise AssertionError(f"{error}; the log holds {self.child_log()}") from None

    def running(self, text):
        """The pids of this prefix's processes whose command line holds `text` (Wine shows a
        Windows program's command line as its Unix one)."""
        pids = []
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                cmdline = open(f"/proc/{pid}/cmdline", "rb").read().decode("utf-8", "replace")
                environ = open(f"/proc/{pid}/environ", "rb").read()
            except OSError:
                continue
            if text.lower() in cmdline.lower() and \
                    b"WINEPREFIX=" + self.prefix.encode() + b"\0" in environ:
                pids.append(int(pid))
        return pids

    def await_exit(self, text, seconds=30):
        """Waits until no process of this prefix has `text` in its command line: a child that
        outlived the launcher has written its last line, and here it has also let go of its
        folders."""
        wait_until(lambda: not self.running(text), seconds,
                   f"every process running {text!r} to end", step=0.05)

    def release(self, name="C:\\bench\\release"):
        """Creates the file that children started with _UNTIL=<name> wait for."""
        self.write(name, "released\r\n")

    def unreleased(self, name="C:\\bench\\release"):
        """Removes that file before a run, so its children wait until released."""
        self.wipe(name)
        return name

    # --- one run ------------------------------------------------------------------------------
    def run(self, args="", folder="E:\\pkg", launch="E:\\launch", version="winxp", debug=False,
            leave=(NOTICE,), env=None, cmd=None, timeout=60, trace=False, setenv=None,
            await_box=None, station=None):
        """Runs <folder>\\setup.exe <args> from `launch` (created when missing) and returns the
        Result. `cmd` replaces the whole command line when given; it and every path may hold
        characters of any script (the job file is UTF-8, the launcher is started with
        CreateProcessW). `env` adds to the environment of every Wine process of the run; `setenv`
        sets variables for the launcher alone, after Wine's start-up (TEMP and TMP can only be set
        so). `await_box`: the launcher starts only once a visible box with this text is up (at
        most 30 s; the box is never pressed). With `trace`, Result.started lists the command line
        of every process that started, as Wine saw it, in order: the launcher first, then whatever
        it and its children started (Wine's console hosts left out). With `station="hidden"` the
        launcher runs on a window station that is not visible, as a service's children do."""
        return self.run_together([dict(args=args, folder=folder, launch=launch, version=version,
                                       debug=debug, leave=leave, env=env, cmd=cmd,
                                       timeout=timeout, setenv=setenv, await_box=await_box,
                                       station=station)],
                                 trace=trace)[0]

    def run_together(self, runs, trace=False):
        """Starts one launcher for each dict of `run` arguments, all at once, and returns their
        Results in the same order once all have ended. Their children write to one log, so each
        Result holds every child's record. With more than one run, each driver first reports
        ready and waits for one signal, so the launchers start within milliseconds of each other
        however long Wine took to start each driver (compare Result.start_tick)."""
        self.wipe("C:\\bench\\children.log")
        go = "C:\\bench\\go" if len(runs) > 1 else None
        if go:
            self.wipe(go)
        started = []
        for number, run in enumerate(runs):
            launch = run.get("launch", "E:\\launch")
            folder = run.get("folder", "E:\\pkg")
            args = run.get("args", "")
            os.makedirs(self.unix(launch), exist_ok=True)
            debug_tag = self.unix(launch + "\\debug.tag")
            if run.get("debug"):
                open(debug_tag, "wb").close()
            elif os.path.exists(debug_tag):
                os.remove(debug_tag)
            cmd = run.get("cmd") or folder + "\\setup.exe" + (" " + args if args else "")
            extra = dict(self.unzip_env, BENCH_LOG="C:\\bench\\children.log")
            extra.update(run.get("env") or {})
            started.append(self._start_job(
                name=f"run{number}", cmd=cmd, cwd=launch, version=run.get("version", "winxp"),
                leave=run.get("leave", (NOTICE,)), extra=extra, timeout=run.get("timeout", 60),
                trace=trace, setenv=run.get("setenv") or {}, await_box=run.get("await_box"),
                go=go, station=run.get("station")))
        if go:
            for job in started:
                wait_until(lambda: "READY" in self._events(job) or job["process"].poll() is not None,
                           90, f"driver {job['name']} to start and report ready")
            self.write(go, "go\r\n")
        for job in started:  # every launcher ends before any record is read
            self._wait(job)
        return [self._collect(job) for job in started]

    def _job(self, cmd, cwd="", version="", leave=(), extra=None, timeout=60, trace=False):
        return self._collect(self._start_job("job", cmd, cwd, version, leave, extra, timeout, trace))

    def _start_job(self, name, cmd, cwd="", version="", leave=(), extra=None, timeout=60,
                   trace=False, setenv=None, await_box=None, go=None, hold=None, station=None,
                   suspend=None):
        job = self.unix(f"C:\\bench\\{name}.txt")
        log = f"C:\\bench\\{name}.log"
        os.makedirs(os.path.dirname(job), exist_ok=True)
        lines = [f"log={log}", f"cwd={cwd}", f"cmd={cmd}", f"version={version}",
                 f"timeout={timeout * 1000}"] + [f"leave={text}" for text in leave] + \
            [f"setenv={key}={value}" for key, value in (setenv or {}).items()] + \
            ([f"await={await_box}"] if await_box else []) + ([f"go={go}"] if go else []) + \
            ([f"hold={hold}"] if hold else []) + ([f"station={station}"] if station else []) + \
            ([f"suspend={suspend}"] if suspend else [])
        if any("\n" in line or "\r" in line for line in lines):
            fail(f"a job line cannot hold a line break: {lines}")
        with open(job, "wb") as f:
            f.write(("\r\n".join(lines) + "\r\n").encode("utf-8"))
        if os.path.exists(self.unix(log)):
            os.remove(self.unix(log))
        env = dict(self.env, **(extra or {}))
        if trace:
            env["WINEDEBUG"] = "-all,err+all,trace+process" + (f",{self.debug}" if self.debug else "")
        process, stderr = self.wine([self.exe("launchrec.exe"), f"C:\\bench\\{name}.txt"],
                                    name, env=env)
        # The driver's own bound is the launcher's timeout; this one covers Wine starting the
        # driver and the driver's waits before the launcher (await, go), on a loaded machine.
        return dict(process=process, log=self.unix(log), timeout=timeout, trace=trace, name=name,
                    cmd=cmd, stderr_file=stderr)

    @staticmethod
    def _events(job):
        if not os.path.exists(job["log"]):
            return []
        with open(job["log"], "rb") as f:
            return decode_record(f.read())

    def _wait(self, job):
        if "stderr" in job:
            return
        bound = job["timeout"] + 120
        try:
            job["process"].wait(timeout=bound)
            job["stderr"] = read_file(job["stderr_file"])
        except subprocess.TimeoutExpired:
            job["process"].kill()
            job["process"].wait()
            raise AssertionError(f"timed out after {bound} s waiting for the driver of "
                                 f"{job['cmd']!r} to end; its record: {self._events(job)}") \
                from None

    def _collect(self, job):
        self._wait(job)
        result = Result()
        if job["trace"]:
            result.trace = job["stderr"].decode("utf-8", "replace")
            result.started = started_commands(result.trace)
        result.events = self._events(job)
        stderr = (job["stderr"] or b"").decode("utf-8", "replace")
        # Wine's own errors in any process of the run (the driver, the launcher, its children all
        # write to the driver's stderr file) come last in the record, so that every failure that
        # shows the record shows them: e.g. a child that Wine could not start, which the launcher
        # only sees as an exit code.
        result.events += [f"WINE {line} (in {job['stderr_file']})" for line in stderr.splitlines()
                          if re.match(r"([0-9a-f]+:)*err:|wine: |wine client error", line)]
        if not any(e.startswith(("EXIT", "ERROR")) for e in result.events):
            # The driver never got to record an end: say how it ended, so that a run without a
            # record explains itself instead of looking like a launcher that did nothing.
            result.events.append(f"DRIVER ended with status {job['process'].returncode} and no "
                                 f"record of an end; the end of Wine's stderr "
                                 f"({job['stderr_file']}): {stderr[-2000:]!r}")
        for event in result.events:
            kind, _, rest = event.partition(" ")
            if kind in ("BOX", "GONE"):
                title, _, text = rest.partition("|")
                (result.boxes if kind == "BOX" else result.gone).append(
                    (title, text.replace("\\n", "\n")))
            elif kind == "EXIT":
                result.exit = int(rest)
            elif kind == "TIMEOUT":
                result.timed_out = True
            elif kind == "START":
                result.start_tick = int(rest)
            elif kind == "END":
                result.end_tick = int(rest)
        result.records = self.child_log()
        for line in result.records:
            kind, _, rest = line.partition(" ")
            if kind == "CHILD":
                keys = ("name", "cmd", "cwd", "title", "flags", "show", "notice", "tick")
                result.children.append(dict(zip(keys, rest.split("|"))))
            elif kind == "DACL":
                folder, entries, everyone = rest.split("|")
                result.dacls.append((folder, int(entries), everyone == "1"))
            else:
                result.ends.append(line)
        return result
