"""The Wine test bench: a private prefix, a display and a warm wineserver, package folders laid
out on drives C:, D: and E:, and one launcher run per scenario with its boxes, children and exit
code recorded."""
import os
import re
import shutil
import signal
import subprocess
import time
import zipfile
from dataclasses import dataclass, field

WINE = "/usr/lib/wine/wine64"
WINE32 = "/usr/lib/wine/wine"  # from wine32:i386; without it no 32-bit program runs
WINESERVER = "/usr/lib/wine/wineserver"
NOTICE = "Copying Files. Please wait."
REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def fail(message):
    raise SystemExit(f"bench: {message}")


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
    children: list = field(default_factory=list)  # dicts: name, cmd, cwd, title, flags, show, notice
    ends: list = field(default_factory=list)      # lines children wrote at their end
    exit: int = None
    timed_out: bool = False
    events: list = field(default_factory=list)
    started: list = field(default_factory=list)   # with `trace`: every command line started
    dacls: list = field(default_factory=list)     # children's (folder, entries, Everyone has one)


_CREATE = re.compile(r'^(\w+):trace:process:CreateProcessInternalW app (\S+) cmdline L"(.*)"$')
_STARTED = re.compile(r"^(\w+):trace:process:CreateProcessInternalW started process ")
_ESCAPES = {"\\": "\\", '"': '"', "n": "\n", "r": "\r", "t": "\t"}


def started_commands(trace):
    """The command lines of the processes Wine's process trace shows started, in order, without
    Wine's console hosts. A command whose start failed is left out."""
    commands, asked = [], {}
    for line in trace.splitlines():
        found = _CREATE.search(line)
        if found:
            thread, program, quoted = found.groups()
            # Wine's console hosts, and the bench driver itself when Wine starts it by CreateProcess
            # (a 32-bit driver under WOW64), are not the launcher's.
            helper = program.lower().endswith(('conhost.exe"', 'benchrun.exe"'))
            asked[thread] = None if helper else re.sub(
                r"\\(u[0-9a-fA-F]{4}|x[0-9a-fA-F]{2}|.)",
                lambda m: _ESCAPES.get(m.group(1)) or chr(int(m.group(1)[1:], 16)), quoted)
            continue
        found = _STARTED.search(line)
        if found and asked.get(found.group(1)) is not None:
            commands.append(asked.pop(found.group(1)))
    return commands


class Bench:
    def __init__(self, build_dir, root=None):
        """`root` holds the prefix and the D: and E: drives (default <build_dir>/e2e); give each
        bench that may run at the same time as another its own."""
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
        # A prefix made before wine32 was installed cannot start 32-bit programs.
        if can32 is None and os.path.exists(os.path.join(self.prefix, "system.reg")) and \
                not os.path.exists(os.path.join(self.prefix, "drive_c/windows/syswow64/kernel32.dll")):
            shutil.rmtree(self.prefix)
        display = self._start_display()
        self.env = dict(os.environ, WINEPREFIX=self.prefix, WINEDEBUG="-all", DISPLAY=display,
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        if not os.path.exists(os.path.join(self.prefix, "system.reg")):
            subprocess.run([WINE, "wineboot", "-i"], env=self.env, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
            # wineboot leaves its server running for a while; the bench wants one kept warm
            subprocess.run([WINESERVER, "-w"], env=self.env, timeout=60)
        subprocess.run([WINESERVER, "-p"], env=self.env, check=True)
        for letter in ("d", "e"):
            os.makedirs(self.drives[letter], exist_ok=True)
            link = os.path.join(self.prefix, "dosdevices", letter + ":")
            if os.path.lexists(link):
                os.remove(link)
            os.symlink(self.drives[letter], link)
        probe = self._job(cmd="")
        temps = [e[5:] for e in probe.events if e.startswith("TEMP ")]
        if not temps:
            fail(f"the bench driver did not run under Wine: {probe.events}")
        self.temp = temps[0]

    def stop(self):
        if self.env:
            subprocess.run([WINESERVER, "-k"], env=self.env, stderr=subprocess.DEVNULL)
        if self.xvfb:
            self.xvfb.send_signal(signal.SIGTERM)
            self.xvfb.wait(timeout=10)

    def _start_display(self):
        for number in range(90, 140):
            if os.path.exists(f"/tmp/.X{number}-lock"):
                continue
            proc = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1024x768x24",
                                     "-nolisten", "tcp"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for _ in range(50):
                if os.path.exists(f"/tmp/.X11-unix/X{number}"):
                    self.xvfb = proc
                    return f":{number}"
                if proc.poll() is not None:
                    break
                time.sleep(0.1)
            proc.kill()
            proc.wait()
        fail("no display could be started")

    def tag_for(self, version):
        """The tag this build's launcher asks for under Wine's emulated `version`."""
        tag = dict(VERSION_TAGS)[version]
        return tag if tag != "5.2" else ("s23.tag" if self.bits == 32 else "x64.tag")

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
        path = self.unix("C:\\bench\\children.log")
        if not os.path.exists(path):
            return []
        return open(path, "rb").read().decode("latin-1").splitlines()

    def await_child_line(self, line, seconds):
        """Waits for a child that outlived the launcher to write `line`; returns whether it did."""
        deadline = time.time() + seconds
        while time.time() < deadline:
            if line in self.child_log():
                return True
            time.sleep(0.1)
        return False

    # --- one run ------------------------------------------------------------------------------
    def run(self, args="", folder="E:\\pkg", launch="E:\\launch", version="winxp", debug=False,
            leave=(NOTICE,), env=None, cmd=None, timeout=60, trace=False, setenv=None,
            station=None):
        """Runs <folder>\\setup.exe <args> from `launch` (created when missing) and returns the
        Result. `cmd` replaces the whole command line when given. `env` adds to the environment of
        every Wine process of the run; `setenv` sets variables for the launcher alone, after Wine's
        start-up (TEMP and TMP can only be set so). With `trace`, Result.started
        lists the command line of every process that started, as Wine saw it, in order: the launcher
        first, then whatever it and its children started (Wine's console hosts left out). With
        `station="hidden"` the launcher runs on a window station that is not visible, as a
        service's children do."""
        return self.run_together([dict(args=args, folder=folder, launch=launch, version=version,
                                       debug=debug, leave=leave, env=env, cmd=cmd,
                                       timeout=timeout, setenv=setenv, station=station)],
                                 trace=trace)[0]

    def run_together(self, runs, trace=False):
        """Starts one launcher for each dict of `run` arguments, all at once, and returns their
        Results in the same order once all have ended. Their children write to one log, so each
        Result holds every child's record."""
        self.wipe("C:\\bench\\children.log")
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
                trace=trace, setenv=run.get("setenv") or {}, station=run.get("station")))
        for job in started:  # every launcher ends before any record is read
            self._wait(job)
        return [self._collect(job) for job in started]

    def _job(self, cmd, cwd="", version="", leave=(), extra=None, timeout=60, trace=False):
        return self._collect(self._start_job("job", cmd, cwd, version, leave, extra, timeout, trace))

    def _start_job(self, name, cmd, cwd="", version="", leave=(), extra=None, timeout=60,
                   trace=False, setenv=None, station=None):
        job = self.unix(f"C:\\bench\\{name}.txt")
        log = f"C:\\bench\\{name}.log"
        os.makedirs(os.path.dirname(job), exist_ok=True)
        lines = [f"log={log}", f"cwd={cwd}", f"cmd={cmd}", f"version={version}",
                 f"timeout={timeout * 1000}"] + [f"leave={text}" for text in leave] + \
            [f"setenv={key}={value}" for key, value in (setenv or {}).items()] + \
            ([f"station={station}"] if station else [])
        with open(job, "wb") as f:
            f.write(("\r\n".join(lines) + "\r\n").encode("latin-1"))
        if os.path.exists(self.unix(log)):
            os.remove(self.unix(log))
        env = dict(self.env, **(extra or {}))
        if trace:
            env["WINEDEBUG"] = "-all,trace+process"
        process = subprocess.Popen([WINE, self.exe("benchrun.exe"), f"C:\\bench\\{name}.txt"],
                                   env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE if trace else subprocess.DEVNULL)
        return dict(process=process, log=self.unix(log), timeout=timeout, trace=trace)

    def _wait(self, job):
        if "stderr" in job:
            return
        try:
            _, job["stderr"] = job["process"].communicate(timeout=job["timeout"] + 60)
        except subprocess.TimeoutExpired:
            job["process"].kill()
            raise

    def _collect(self, job):
        self._wait(job)
        result = Result()
        if job["trace"]:
            result.started = started_commands(job["stderr"].decode("latin-1"))
        if os.path.exists(job["log"]):
            with open(job["log"], "rb") as f:
                result.events = f.read().decode("latin-1").splitlines()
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
        children_log = self.unix("C:\\bench\\children.log")
        if os.path.exists(children_log):
            for line in open(children_log, "rb").read().decode("latin-1").splitlines():
                kind, _, rest = line.partition(" ")
                if kind == "CHILD":
                    keys = ("name", "cmd", "cwd", "title", "flags", "show", "notice")
                    result.children.append(dict(zip(keys, rest.split("|"))))
                elif kind == "DACL":
                    folder, entries, everyone = rest.split("|")
                    result.dacls.append((folder, int(entries), everyone == "1"))
                else:
                    result.ends.append(line)
        return result
