"""Helpers shared by the script tests of unzip: running programs, reading trees, crafting archives."""
import os
import shutil
import stat
import struct
import subprocess
import zipfile
import zlib

FAILURES = []
CHECKS = [0]


def check(condition, what):
    """Records a failed expectation instead of stopping, so one run shows every fault."""
    CHECKS[0] += 1
    if not condition:
        FAILURES.append(what)
        print("FAIL:", what)
    return condition


def finish():
    print(f"{CHECKS[0] - len(FAILURES)} passed, {len(FAILURES)} failed")
    if FAILURES:
        raise SystemExit(1)


def ours_command(argv):
    """The command that runs our unzip, from <our unzip> <work folder> [<workers>] (then with -j),
    and the work folder."""
    command = [os.path.abspath(argv[1])] + ([f"-j{argv[3]}"] if len(argv) > 3 else [])
    return command, os.path.abspath(argv[2])


def run(cmd, cwd=None, stdin=None):
    p = subprocess.run(cmd, cwd=cwd, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return p.returncode, p.stdout, p.stderr


def fresh(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def tree(root, name_map=None):
    """Maps each path under root (with '/' separators) to ('d',), ('l', link text) or
    ('f', content, mtime, exec). Links are not followed."""
    out = {}
    # Every path os.walk gives starts with root and a separator: cut rather than os.path.relpath,
    # which costs more than reading the file in the 70,000-file case.
    skip = len(os.path.join(root, ""))
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            full = os.path.join(folder, name)
            rel = full[skip:].replace(os.sep, "/")
            if name_map:
                rel = name_map(rel)
            info = os.lstat(full)
            if stat.S_ISLNK(info.st_mode):
                out[rel] = ("l", os.readlink(full))
            elif stat.S_ISDIR(info.st_mode):
                out[rel] = ("d",)
            else:
                with open(full, "rb") as f:
                    out[rel] = ("f", f.read(), int(info.st_mtime), bool(info.st_mode & 0o100))
    return out


def temp_leftovers(root):
    return [n for _, _, files in os.walk(root) for n in files if n.startswith(".unz") and n.endswith(".tmp")]


def crafted_parts(entries):
    """Lays out entries by hand: (raw name bytes, data, flags, host, method, data override) each.
    The names go in byte for byte, which zipfile and zip cannot be told to do. Returns the local
    part and the list of central records, to be put together by assemble()."""
    body, records = bytearray(), []  # appended in place: bytes += bytes copies the whole body
    for name, data, flags, host, method, raw in entries:
        packed = raw if raw is not None else (zlib.compress(data, 6)[2:-4] if method == 8 else data)
        crc = zlib.crc32(data)
        offset = len(body)
        dos_time, dos_date = 0x6000, 0x5A21
        body += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, method, dos_time, dos_date,
                            crc, len(packed), len(data), len(name), 0) + name + packed
        records.append(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, host << 8 | 20, 20, flags,
                                   method, dos_time, dos_date, crc, len(packed), len(data),
                                   len(name), 0, 0, 0, 0, 0, offset) + name)
    return bytes(body), records


def end_record(count, size, offset, comment=b""):
    return struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, size, offset, len(comment)) + comment


def assemble(body, records, count=None, comment=b""):
    """The archive bytes: local part, central directory, end record (with `count` when given)."""
    central = b"".join(records)
    return body + central + end_record(len(records) if count is None else count, len(central),
                                       len(body), comment)


def crafted_archive(path, entries):
    """Writes an archive of crafted_parts(entries) to `path`."""
    with open(path, "wb") as f:
        f.write(assemble(*crafted_parts(entries)))
