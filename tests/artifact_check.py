"""Checks the shipped 32-bit setup.exe without running it: PE32 for i386, GUI subsystem 4.0,
no resources, imports only from KERNEL32, USER32 and msvcrt (KnownDLLs, so nothing is loaded from
the download folder), the DLL search restricted at run time, no tag name in its own tail, the six-minute wait limit, and prints its size.
Usage: artifact_check.py <setup.exe> <objdump>"""
import os
import re
import subprocess
import sys

KNOWN_TAGS = [b"msi.tag", b"nt4.tag", b"w2k.tag", b"wxp.tag", b"s23.tag", b"x64.tag", b"vst.tag",
              b"debug.tag"]


def main():
    exe, objdump = sys.argv[1], sys.argv[2]
    headers = subprocess.run([objdump, "-p", exe], capture_output=True, text=True, check=True).stdout
    sections = subprocess.run([objdump, "-h", exe], capture_output=True, text=True, check=True).stdout
    data = open(exe, "rb").read()
    failures = []

    def check(ok, what):
        print(("ok   " if ok else "FAIL ") + what)
        if not ok:
            failures.append(what)

    check("file format pei-i386" in headers, "PE32 for i386")
    check(re.search(r"^Subsystem\s+00000002", headers, re.M) is not None, "Windows GUI subsystem")
    check(re.search(r"^MajorSubsystemVersion\s+4$", headers, re.M) is not None and
          re.search(r"^MinorSubsystemVersion\s+0$", headers, re.M) is not None,
          "subsystem version 4.0 (loads on NT 4.0)")
    check(".rsrc" not in sections and
          re.search(r"Entry 2 0+ 0+ Resource Directory", headers) is not None,
          "no resource section, no resource directory")
    dlls = sorted({d.lower() for d in re.findall(r"DLL Name: (\S+)", headers)})
    check(dlls == ["kernel32.dll", "msvcrt.dll", "user32.dll"],
          f"imports only KERNEL32, USER32, msvcrt (got {dlls})")
    tail = data[-256:]
    check(not any(tag in tail for tag in KNOWN_TAGS), "no tag name in the unstamped tail")
    check((360000).to_bytes(4, "little") in data, "the child wait limit is 360000 ms")
    check(b"SetDefaultDllDirectories\0" in data and b"SetDllDirectoryA\0" in data,
          "the DLL search is restricted at run time (looked up by name, not imported)")
    print(f"size {len(data)} bytes ({os.path.basename(exe)})")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
