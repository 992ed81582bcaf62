"""Checks the shipped 32-bit programs without running them, and prints their sizes.

setup.exe: PE32 for i386, GUI subsystem 4.0, no resources, no debug sections, imports only from
KERNEL32, USER32, msvcrt and ADVAPI32 (KnownDLLs, so nothing is loaded from the download folder),
the DLL search restricted at run time, no tag name in its own tail, the six-minute wait limit.
unzip.exe: PE32 for i386, console subsystem 4.0 and OS version 4.0, stripped (no debug sections,
no symbol table), at most 100 KiB, imports only from KERNEL32 and msvcrt.
pkgtool.exe: PE32 for i386, console subsystem 4.0 and OS version 4.0, stripped, imports only from
KERNEL32 and msvcrt.
All three: every imported function is on the NT 4.0 allowlist (tests/nt4_imports.txt) with the
reason it is known to be in Windows NT 4.0 SP6a; an import missing from it fails, named.

Usage: artifact_check.py <setup.exe> <objdump> [<unzip.exe> [<allowlist> [<pkgtool.exe>]]]
unzip.exe defaults to tools/unzip/unzip.exe beside setup.exe, pkgtool.exe to
tools/pkgtool/pkgtool.exe beside it, the allowlist to nt4_imports.txt beside this script."""
import os
import re
import struct
import subprocess
import sys

# The DLLs each program may import from: KnownDLLs of NT 4.0, always loaded from the system folder.
ALLOWED_DLLS = {
    "setup.exe": {"kernel32.dll", "user32.dll", "msvcrt.dll", "advapi32.dll"},
    "unzip.exe": {"kernel32.dll", "msvcrt.dll"},
    "pkgtool.exe": {"kernel32.dll", "msvcrt.dll"},
}
UNZIP_SIZE_LIMIT = 100 * 1024
# 16 KiB was the launcher's size until the work folders' safety (a -d folder cleared of an earlier
# installer, removal through handles, leftovers judged by their owner and permissions) took it
# past 16 KiB, and the pins (its own SHA-256 and the check of package.zip and unzip.exe, 1,816
# bytes of code and constants) past 18 KiB, and the run log (its lines, the file made new and
# private, the extraction tool's output read from a pipe: 5,172 bytes of code and constants) past
# 20 KiB, and the pin check's use of the processor's SHA instructions (some eight times faster on a
# large package; 608 bytes of code) to 25 KiB: the measurements (docs/measurements.md) give what
# each cost.
SETUP_SIZE_LIMIT = 25 * 1024


class Checker:
    def __init__(self):
        self.failures = []

    def check(self, ok, what):
        print(("ok   " if ok else "FAIL ") + what)
        if not ok:
            self.failures.append(what)


def read_allowlist(path):
    """Maps "dll!function" (lower-case DLL name) to its reason. Lines: DLL!Function  reason."""
    allowed = {}
    for number, line in enumerate(open(path, encoding="utf-8"), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        parts = line.split(None, 1)
        if "!" not in parts[0] or len(parts) < 2:
            raise SystemExit(f"{path}:{number}: want 'DLL!Function  reason': {line!r}")
        dll, function = parts[0].split("!", 1)
        allowed[f"{dll.lower()}!{function}"] = parts[1]
    return allowed


def imports(headers):
    """(dll, function) for every import in objdump -p output; ordinals come as '#<n>'."""
    found, dll = [], None
    for line in headers.splitlines():
        m = re.match(r"^\s+DLL Name: (\S+)", line)
        if m:
            dll = m.group(1).lower()
            continue
        if dll is None:
            continue
        if not line.strip():
            dll = None
            continue
        m = re.match(r"^\s+[0-9a-f]+\s+(\d+)\s+(\S+)$", line)
        if m:
            found.append((dll, m.group(2) if m.group(2) != "<none>" else "#" + m.group(1)))
    return found


def pe_header(data):
    """The fields checked here, read from the PE headers themselves."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    machine, _, _, symbols_at, symbols = struct.unpack_from("<HHIII", data, pe + 4)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    os_major, os_minor = struct.unpack_from("<HH", data, optional + 40)
    sub_major, sub_minor = struct.unpack_from("<HH", data, optional + 48)
    subsystem = struct.unpack_from("<H", data, optional + 68)[0]
    dll_characteristics = struct.unpack_from("<H", data, optional + 70)[0]
    header_size = struct.unpack_from("<I", data, optional + 60)[0]
    count, optional_size = struct.unpack_from("<H", data, pe + 6)[0], \
        struct.unpack_from("<H", data, pe + 20)[0]
    sections = []
    for i in range(count):
        name, virtual_size, address = struct.unpack_from("<8sII", data,
                                                         optional + optional_size + 40 * i)
        sections.append((name.rstrip(b"\0").decode(), address, virtual_size))
    # PE32: the data directories start 96 bytes into the optional header; entry 1 is the imports.
    import_address = struct.unpack_from("<I", data, optional + 96 + 8)[0]
    return {"machine": machine, "magic": magic, "symbols_at": symbols_at, "symbols": symbols,
            "os": (os_major, os_minor), "subsystem_version": (sub_major, sub_minor),
            "subsystem": subsystem, "dll_characteristics": dll_characteristics,
            "header_size": header_size, "sections": sections, "import_address": import_address}


def check_common(c, exe, objdump, allowed, subsystem, subsystem_name):
    """Checks both programs share; returns the file's bytes and objdump -p output."""
    name = os.path.basename(exe)
    headers = subprocess.run([objdump, "-p", exe], capture_output=True, text=True, check=True).stdout
    sections = subprocess.run([objdump, "-h", exe], capture_output=True, text=True, check=True).stdout
    data = open(exe, "rb").read()
    pe = pe_header(data)
    c.check("file format pei-i386" in headers and pe["machine"] == 0x14C and pe["magic"] == 0x10B,
            f"{name}: PE32 for i386")
    c.check(pe["subsystem"] == subsystem, f"{name}: {subsystem_name} subsystem")
    c.check(pe["subsystem_version"] == (4, 0),
            f"{name}: subsystem version 4.0 (loads on NT 4.0), got {pe['subsystem_version']}")
    c.check(pe["os"] == (4, 0), f"{name}: OS version 4.0, got {pe['os']}")
    debug = re.findall(r"^\s*\d+\s+(\.z?debug\S*)", sections, re.M)
    c.check(debug == [] and pe["symbols_at"] == 0 and pe["symbols"] == 0,
            f"{name}: stripped: no debug sections {debug}, no symbol table ({pe['symbols']} symbols)")
    found = imports(headers)
    dlls = sorted({dll for dll, _ in found})
    c.check(set(dlls) <= ALLOWED_DLLS[name],
            f"{name}: imports only from {sorted(ALLOWED_DLLS[name])} (got {dlls})")
    missing = [f"{dll}!{function}" for dll, function in found if f"{dll}!{function}" not in allowed]
    c.check(found != [] and missing == [],
            f"{name}: all {len(found)} imports are on the NT 4.0 allowlist" +
            (f"; not on it: {', '.join(missing)}" if missing else ""))
    return data, headers, sections


def source(*path):
    return open(os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), *path)).read()


def wait_limit():
    """The shipped wait limit, from its one definition in install/wait_limit.h."""
    found = re.search(r"#define SETUP_WAIT_LIMIT_MS (\d+)", source("install", "wait_limit.h"))
    if not found:
        raise SystemExit("artifact_check: no wait limit in install/wait_limit.h")
    return int(found.group(1))


def known_tags():
    """Every tag name, debug.tag among them, from their one definition in launcher/tag_names.h."""
    found = re.findall(r'constexpr char k\w+Tag\[\] = "([^"]+)";', source("launcher", "tag_names.h"))
    if len(found) < 9:
        raise SystemExit(f"artifact_check: only {found} in launcher/tag_names.h")
    return [name.encode() for name in found]


def main():
    if len(sys.argv) not in (3, 4, 5, 6):
        raise SystemExit(__doc__)
    setup, objdump = sys.argv[1], sys.argv[2]
    unzip = sys.argv[3] if len(sys.argv) > 3 else \
        os.path.join(os.path.dirname(setup), "tools", "unzip", "unzip.exe")
    allowlist = sys.argv[4] if len(sys.argv) > 4 else \
        os.path.join(os.path.dirname(os.path.abspath(__file__)), "nt4_imports.txt")
    pkgtool = sys.argv[5] if len(sys.argv) > 5 else \
        os.path.join(os.path.dirname(setup), "tools", "pkgtool", "pkgtool.exe")
    allowed = read_allowlist(allowlist)
    c = Checker()

    data, headers, sections = check_common(c, setup, objdump, allowed, 2, "Windows GUI")
    c.check(".rsrc" not in sections and
            re.search(r"Entry 2 0+ 0+ Resource Directory", headers) is not None,
            "setup.exe: no resource section, no resource directory")
    tail = data[-256:]
    c.check(not any(tag in tail for tag in known_tags()), "setup.exe: no tag name in the unstamped tail")
    limit = wait_limit()
    c.check(limit.to_bytes(4, "little") in data, f"setup.exe: the child wait limit is {limit} ms")
    c.check(b"SetDefaultDllDirectories\0" in data and b"SetDllDirectoryA\0" in data,
            "setup.exe: the DLL search is restricted at run time (looked up by name, not imported)")
    c.check(b"SetSecurityDescriptorControl\0" in data,
            "setup.exe: the DACL's protected flag is looked up at run time (Windows 2000 and later)")
    c.check(b"NtCreateFile\0" in data and b"NtQueryDirectoryFile\0" in data,
            "setup.exe: the native calls of the tree removal are looked up at run time")
    c.check(b"IsProcessorFeaturePresent\0" in data,
            "setup.exe: whether the system keeps the SSE registers is asked at run time")
    c.check(b"SETUP_FAULT" not in data, "setup.exe: no planted-failure hook (test builds only)")
    setup_size = len(data)
    c.check(setup_size <= SETUP_SIZE_LIMIT,
            f"setup.exe: at most {SETUP_SIZE_LIMIT} bytes, got {setup_size}")
    # The launcher's own layout (cmake/setup.ld): anything that brings in data, constructors or
    # thread-local storage gets a section of its own and shows here.
    pe = pe_header(data)
    names = [name for name, _, _ in pe["sections"]]
    c.check(names == [".text", ".bss", ".reloc"] and pe["header_size"] == 512,
            f"setup.exe: sections .text, .bss and .reloc after 512 bytes of headers, got {names} "
            f"after {pe['header_size']}")
    text = [(address, size) for name, address, size in pe["sections"] if name == ".text"]
    c.check(text != [] and text[0][0] <= pe["import_address"] < text[0][0] + text[0][1],
            f"setup.exe: the import directory (at {pe['import_address']:#x}) lies in .text")
    # 0x40 DYNAMIC_BASE, 0x100 NX_COMPAT: the merged layout keeps both.
    c.check(pe["dll_characteristics"] & 0x140 == 0x140,
            f"setup.exe: relocatable (ASLR) and no-execute compatible, got "
            f"{pe['dll_characteristics']:#x}")

    if not os.path.isfile(unzip):
        c.check(False, f"unzip.exe: {unzip} exists")
        unzip_size = None
    else:
        data, _, _ = check_common(c, unzip, objdump, allowed, 3, "Windows console")
        unzip_size = len(data)
        c.check(unzip_size <= UNZIP_SIZE_LIMIT,
                f"unzip.exe: at most {UNZIP_SIZE_LIMIT} bytes (100 KiB), got {unzip_size}")

    # The packagers' tool ships in the release beside the launcher and runs on the same systems.
    if not os.path.isfile(pkgtool):
        c.check(False, f"pkgtool.exe: {pkgtool} exists")
    else:
        check_common(c, pkgtool, objdump, allowed, 3, "Windows console")

    print(f"size {setup_size} bytes (setup.exe)")
    if unzip_size is not None:
        print(f"size {unzip_size} bytes (unzip.exe)")
    return 1 if c.failures else 0


if __name__ == "__main__":
    sys.exit(main())
