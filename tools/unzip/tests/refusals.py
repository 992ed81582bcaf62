"""Refusals and failures: unsafe names, damaged archives, failed writes and bad command lines give
one clear line on stderr, a distinct non-zero exit, and nothing outside (or half-written inside)
the target folder. Usage: refusals.py <our unzip> <work folder> [<workers>]"""
import os
import re
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from script_support import (assemble, ours_command, check, crafted_archive, crafted_parts, end_record, finish, fresh,
                            run, temp_leftovers, tree)

OURS, WORK = ours_command(sys.argv)
USAGE, UNREADABLE, BAD, REFUSED, WRITE = 2, 3, 4, 5, 6


def sandbox(name):
    """A folder holding only the target folder 'out/target', so any escape is visible."""
    box = fresh(os.path.join(WORK, name))
    return box, os.path.join(box, "out", "target")


def outside(box, target):
    """Paths under the sandbox that are not the target folder or inside it."""
    found = []
    for folder, dirs, files in os.walk(box):
        for n in dirs + files:
            full = os.path.join(folder, n)
            if not (full + "/").startswith(target + "/") and full != os.path.dirname(target) \
                    and not full.endswith(".zip"):
                found.append(os.path.relpath(full, box))
    return found


def one_line(err, *parts):
    lines = err.decode("utf-8", "replace").splitlines()
    return len(lines) == 1 and all(p in lines[0] for p in parts)


def traversal_names():
    box = fresh(os.path.join(WORK, "names"))
    cases = [b"../x", b"..\\x", b"/abs", b"C:x", b"a/../../x", b"a\\..\\..\\x", b"\\abs",
             b"../../names-escape", (box + "/abs-escape").encode(), b"x:stream", b"sub/../../x"]
    for number, bad in enumerate(cases):
        box, target = sandbox(f"names/{number}")
        archive = os.path.join(box, "evil.zip")
        crafted_archive(archive, [(b"before.txt", b"1", 0, 0, 8, None), (bad, b"evil", 0, 0, 8, None),
                                  (b"after.txt", b"2", 0, 0, 0, None)])
        code, _, err = run([*OURS, archive, "-d", target, "-q"])
        shown = bad.decode()
        check(code == REFUSED, f"{shown}: exit {code}, want {REFUSED}")
        check(one_line(err, archive, shown.replace("\\", "\\"), "refused"), f"{shown}: message {err!r}")
        check(outside(box, target) == [], f"{shown}: written outside: {outside(box, target)}")
        got = tree(target)
        check(sorted(got) == ["after.txt", "before.txt"], f"{shown}: target holds {sorted(got)}")
        check(not os.path.exists(os.path.join(WORK, "names-escape")), f"{shown}: escaped the work folder")


def unprintable_names():
    """DEL and C1 controls are refused like C0 ones; every name in a message is escaped, so that no
    control or bidirectional character reaches the terminal from an archive."""
    rlo = "\u202e".encode()
    cases = [  # raw name, flags, host, exit, the name as the message must show it
        (b"del\x7f.txt", 0, 0, REFUSED, "del\\x7F.txt"),
        ("c1\u0085.txt".encode(), 0x800, 0, REFUSED, "c1\\u{85}.txt"),
        (b"csi\xc2\x9b31m.txt", 0, 3, REFUSED, "csi\\u{9B}31m.txt"),
        (b"esc\x1b[2J.txt", 0, 0, REFUSED, "esc\\x1B[2J.txt"),
        (rlo + b"txt.exe/../../x", 0x800, 0, REFUSED, "\\u{202E}txt.exe/../../x"),
        (b"bad\xff/../x", 0, 3, REFUSED, None),  # code page 437: 0xFF is U+00A0, shown as such
        (b"ok" + rlo + b"txt.exe", 0x800, 0, 0, None),
    ]
    for number, (raw, flags, host, want, shown) in enumerate(cases):
        box, target = sandbox(f"unprintable/{number}")
        archive = os.path.join(box, "names.zip")
        crafted_archive(archive, [(b"before.txt", b"1", 0, 0, 0, None), (raw, b"x", flags, host, 0, None),
                                  (b"after.txt", b"2", 0, 0, 0, None)])
        code, _, err = run([*OURS, archive, "-d", target, "-q"])
        check(code == want, f"{raw!r}: exit {code}, want {want}: {err!r}")
        if want == REFUSED:
            check(one_line(err, archive, "refused"), f"{raw!r}: message {err!r}")
        if shown:
            check(shown.encode() in err, f"{raw!r}: name not shown as {shown}: {err!r}")
        check(rlo not in err and not any(b < 0x20 for b in err.rstrip(b"\n")) and
              not re.search(rb"\xc2[\x80-\x9f]", err), f"{raw!r}: raw control in the message {err!r}")
        files = set(tree(target))
        want_files = {"before.txt", "after.txt"} | ({raw.decode()} if want == 0 else set())
        check(files == want_files, f"{raw!r}: target holds {sorted(files)}")


def windows_names():
    """Names Windows would turn into a device or trim (so the file written is not the one named)
    are refused with one line naming the entry and why; names close to them are extracted."""
    device, trailing = "name of a Windows device", "component ending in a dot or a space"
    cases = [  # name, the reason it is refused (None: extracted)
        ("aux.txt", device), ("CON", device), ("nul/readme.txt", device), ("dir/Com1.log", device),
        ("con .txt", device), ("notes.", trailing), ("notes ", trailing), ("dir./x", trailing),
        ("console.txt", None), ("com10", None), ("lpt0.txt", None), ("nullable/x", None),
    ]
    for number, (name, why) in enumerate(cases):
        box, target = sandbox(f"windows-names/{number}")
        archive = os.path.join(box, "names.zip")
        crafted_archive(archive, [(b"before.txt", b"1", 0, 0, 0, None), (name.encode(), b"x", 0, 0, 8, None),
                                  (b"after.txt", b"2", 0, 0, 0, None)])
        code, _, err = run([*OURS, archive, "-d", target, "-q"])
        want_files = {"before.txt", "after.txt"}
        if why:
            check(code == REFUSED, f"{name!r}: exit {code}, want {REFUSED}: {err!r}")
            line = f"unzip: {archive}: {name}: refused ({why})\n".encode()
            check(err == line, f"{name!r}: message {err!r}, want {line!r}")
        else:
            check(code == 0 and err == b"", f"{name!r}: exit {code}, want 0: {err!r}")
            want_files |= {name, *(name[:at] for at, c in enumerate(name) if c == "/")}
        # Nothing of a refused entry, not even a folder of its path.
        got = set(tree(target))
        check(got == want_files, f"{name!r}: target holds {sorted(got)}")


def links():
    """A link standing below the target folder is never written through: an entry whose path goes
    through one, or that would land on one, is refused like a traversal name. The target folder
    itself may be a link."""
    cases = [  # name, links to make (below the box), archive names, refused names, exit
        ("folder link", [("out/target/sub", "elsewhere")], [b"sub/x.txt"], ["sub/x.txt"], REFUSED),
        ("nested folder link", [("out/target/a/b", "elsewhere")], [b"a/ok.txt", b"a/b/c/x.txt"],
         ["a/b/c/x.txt"], REFUSED),
        ("folder entries through a link", [("out/target/sub", "elsewhere")], [b"sub/", b"sub/deeper/"],
         ["sub/", "sub/deeper/"], REFUSED),
        ("link to a folder of the target", [("out/target/alias", "out/target/real")],
         [b"real/x.txt", b"alias/y.txt"], ["alias/y.txt"], REFUSED),
        ("file link in the path", [("out/target/sub", "elsewhere/victim.txt")], [b"sub/x.txt"],
         ["sub/x.txt"], REFUSED),
        ("file link at the name", [("out/target/x.txt", "elsewhere/victim.txt")], [b"x.txt"],
         ["x.txt"], REFUSED),
        ("dangling link in the path", [("out/target/sub", "nowhere")], [b"sub/x.txt"], ["sub/x.txt"],
         REFUSED),
        ("the target folder is a link", [("out/target", "real-target")], [b"sub/x.txt"], [], 0),
    ]
    for name, made, names, refused, want in cases:
        box = fresh(os.path.join(WORK, "links", name.replace(" ", "-")))
        target = os.path.join(box, "out", "target")
        for folder in ["out/target", "out/target/a", "out/target/real", "elsewhere", "real-target"]:
            if not any((folder + "/").startswith(link + "/") for link, _ in made):
                os.makedirs(os.path.join(box, folder), exist_ok=True)
        with open(os.path.join(box, "elsewhere", "victim.txt"), "wb") as f:
            f.write(b"victim")
        os.chmod(os.path.join(box, "elsewhere", "victim.txt"), 0o444)
        for link, to in made:
            os.makedirs(os.path.dirname(os.path.join(box, link)), exist_ok=True)
            os.symlink(os.path.join(box, to), os.path.join(box, link))
        before = {rel: info for rel, info in tree(os.path.join(box, "elsewhere")).items()}
        stamp = os.stat(os.path.join(box, "elsewhere")).st_mtime
        archive = os.path.join(box, "links.zip")
        entries = [(n, b"" if n.endswith(b"/") else b"data of " + n, 0, 0, 0, None) for n in names]
        crafted_archive(archive, [(b"before.txt", b"1", 0, 0, 0, None)] + entries +
                        [(b"after.txt", b"2", 0, 0, 0, None)])
        code, out, err = run([*OURS, archive, "-d", target])
        check(code == want, f"{name}: exit {code}, want {want}: {err!r}")
        lines = err.decode("utf-8", "replace").splitlines()
        check(len(lines) == len(refused) and
              all(r in line and "refused" in line and "link" in line for r, line in zip(refused, lines)),
              f"{name}: messages {lines}")
        check(tree(os.path.join(box, "elsewhere")) == before, f"{name}: written through the link")
        check(os.stat(os.path.join(box, "elsewhere")).st_mtime == stamp, f"{name}: time set through the link")
        check(all(os.path.islink(os.path.join(box, link)) for link, _ in made), f"{name}: link replaced")
        got = tree(os.path.realpath(target))
        kept = [n.decode().rstrip("/") for n in names if n.decode() not in refused]
        check(all(k in got for k in kept + ["before.txt", "after.txt"]), f"{name}: missing from {sorted(got)}")
        check(temp_leftovers(box) == [], f"{name}: temporary file left")

    # Each folder is made or looked at once, not once for each file: 2000 files in 5 folders,
    # in turn, into a fresh target and again over it.
    box = fresh(os.path.join(WORK, "links", "once"))
    archive = os.path.join(box, "many.zip")
    crafted_archive(archive, [(b"d%d/f%d" % (i % 5, i), b"x", 0, 0, 0, None) for i in range(2000)])
    trace = os.path.join(box, "trace")
    for attempt in ["fresh", "again"]:
        code, _, err = run(["strace", "-f", "-qq", "-e", "trace=mkdir,mkdirat", "-o", trace,
                            *OURS, archive, "-d", os.path.join(box, "t"), "-q"])
        if code != 0 and b"ptrace" in err:
            print("SKIP: strace cannot trace here:", err.decode(errors="replace").strip())
            break
        check(code == 0, f"once ({attempt}): exit {code} {err!r}")
        calls = [line for line in open(trace) if "mkdir" in line]
        check(len(calls) == 6, f"once ({attempt}): {len(calls)} mkdir calls, want 6 (root and 5 folders)")


def summary_counts():
    """The summary counts the files that exist at the end: a name given twice is one file; names
    that differ only in case are two files here, where the file system tells case apart."""
    cases = [  # name, entries, files counted, files there and their contents
        ("same name twice", [b"a.txt", b"dir/b", b"a.txt"], 2, {"a.txt": b"3", "dir/b": b"2"}),
        ("names differing in case", [b"A.txt", b"a.txt"], 2, {"A.txt": b"1", "a.txt": b"2"}),
        ("one name through folders of two spellings", [b"d/x", b"d//x", b"./d/x"], 1, {"d/x": b"3"}),
    ]
    for name, names, count, files in cases:
        box, target = sandbox("summary/" + name.replace(" ", "-"))
        archive = os.path.join(box, "a.zip")
        crafted_archive(archive, [(n, b"%d" % (i + 1), 0, 0, 0, None) for i, n in enumerate(names)])
        code, out, err = run([*OURS, archive, "-d", target])
        check(code == 0 and err == b"", f"{name}: exit {code} {err!r}")
        check(f": {count} files extracted".encode() in out, f"{name}: summary {out!r}, want {count} files")
        got = {rel: info[1] for rel, info in tree(target).items() if info[0] == "f"}
        check(got == files, f"{name}: target holds {got}")


def damaged_archives():
    good = os.path.join(WORK, "good.zip")
    text = b"".join(b"line %d of the text\n" % i for i in range(20000))
    crafted_archive(good, [(b"first.txt", b"first", 0, 0, 8, None), (b"dir/data.txt", text, 0, 0, 8, None),
                           (b"last.txt", b"last", 0, 0, 0, None)])
    data = open(good, "rb").read()
    central = data.rfind(b"PK\x01\x02", 0, data.rfind(b"PK\x01\x02"))  # record of dir/data.txt
    local = data.find(b"dir/data.txt")
    flipped_crc = bytearray(data)  # in both the local and the central header
    flipped_crc[central + 16] ^= 0x01
    flipped_crc[local - 30 + 14] ^= 0x01
    flipped_data = bytearray(data)
    flipped_data[local + 12 + 5000] ^= 0x40
    bad_deflate = os.path.join(WORK, "bad-deflate.zip")
    crafted_archive(bad_deflate, [(b"first.txt", b"first", 0, 0, 8, None),
                                  (b"dir/data.txt", text, 0, 0, 8, b"\xff" * 1000)])
    cases = [
        ("truncated", data[: len(data) // 2], None, BAD),
        ("truncated end record", data[:-5], None, BAD),
        ("flipped CRC byte", bytes(flipped_crc), "dir/data.txt", BAD),
        ("flipped data byte", bytes(flipped_data), "dir/data.txt", BAD),
        ("bad deflate stream", open(bad_deflate, "rb").read(), "dir/data.txt", BAD),
        ("not a zip", b"just some text\n" * 100, None, BAD),
    ]
    for name, content, entry, want in cases:
        box, target = sandbox("damaged/" + name.replace(" ", "-"))
        archive = os.path.join(box, "broken.zip")
        with open(archive, "wb") as f:
            f.write(content)
        code, _, err = run([*OURS, archive, "-d", target, "-q"])
        check(code == want, f"{name}: exit {code}, want {want}")
        check(one_line(err, archive, *( [entry] if entry else [])), f"{name}: message {err!r}")
        check(outside(box, target) == [], f"{name}: written outside")
        check(temp_leftovers(box) == [], f"{name}: temporary file left")
        # The damaged entry never appears under its own name, not even partly.
        check(not os.path.exists(os.path.join(target, "dir", "data.txt")), f"{name}: damaged file written")
        code, _, _ = run(["unzip", "-o", "-q", archive, "-d", os.path.join(box, "reference")])
        check(code != 0, f"{name}: Info-ZIP unzip accepted it, so the case proves nothing")


def hostile_archives():
    """Archives that read differently to different tools, or that make an extractor write far more
    than they hold: refused before anything is written, or read the one sound way."""
    four = [(b"one.txt", b"1", 0, 0, 0, None), (b"two.txt", b"2", 0, 0, 8, None),
            (b"three.txt", b"3", 0, 0, 0, None), (b"four.txt", b"4", 0, 0, 8, None)]
    body, records = crafted_parts(four)
    directory = len(body)
    tail_size = len(records[2] + records[3])
    tail_offset = directory + len(records[0] + records[1])
    real_end = directory + len(b"".join(records))
    # The comment holds an end record naming only the last two records.
    hidden = end_record(2, tail_size, tail_offset)
    # ... or those two records copied into the comment with an end record of their own.
    hidden_sound = records[2] + records[3] + end_record(2, tail_size, real_end + 22)
    # One deflated megabyte of zeros named by 2000 central records: 2 GB for a 160 KB archive.
    zeros = b"\0" * (1 << 20)
    bomb_body, (bomb_record,) = crafted_parts([(b"z0", zeros, 0, 0, 8, None)])
    fixed = bomb_record[:46]
    bomb_records = [fixed[:28] + struct.pack("<H", 6) + fixed[30:] + b"z%05d" % i for i in range(2000)]
    # The last entry's compressed size made to reach one byte into the central directory.
    into_directory = bytearray(assemble(body, records))
    last_record = directory + len(b"".join(records[:3]))
    last_data = struct.unpack_from("<I", records[3], 42)[0] + 30 + len(b"four.txt")
    struct.pack_into("<I", into_directory, last_record + 20, directory - last_data + 1)
    everything = {"one.txt", "two.txt", "three.txt", "four.txt"}
    cases = [  # name, bytes, exit, part of the message, files extracted (None: nothing written)
        ("count 2 of 4", assemble(body, records, count=2), BAD, "more than its end record counts", None),
        ("count 0 of 4", assemble(body, records, count=0), BAD, "more than its end record counts", None),
        ("end record hidden in the comment", assemble(body, records, comment=hidden), 0, "", everything),
        ("sound end record hidden in the comment", assemble(body, records, comment=hidden_sound), BAD,
         "two end records", None),
        ("bytes after the end record", assemble(body, records) + b"\0", BAD, "end of the file", None),
        ("one local entry, 2000 records", assemble(bomb_body, bomb_records), BAD, "overlap", None),
        ("data running into the directory", bytes(into_directory), BAD, "central directory", None),
    ]
    for name, content, want, part, files in cases:
        box, target = sandbox("hostile/" + name.replace(" ", "-"))
        archive = os.path.join(box, "hostile.zip")
        with open(archive, "wb") as f:
            f.write(content)
        started = time.monotonic()
        code, out, err = run([*OURS, archive, "-d", target])
        took = time.monotonic() - started
        check(code == want, f"{name}: exit {code}, want {want}: {err!r}")
        check(took < 5, f"{name}: took {took:.1f} s")
        if want == 0:
            check(err == b"" and f"{len(files)} files extracted".encode() in out, f"{name}: {out!r} {err!r}")
        else:
            check(one_line(err, archive, part) and out == b"", f"{name}: message {err!r}")
        check(outside(box, target) == [], f"{name}: written outside")
        if files is None:
            check(not os.path.exists(target), f"{name}: written before the archive was refused")
        else:
            check(set(tree(target)) == files, f"{name}: target holds {sorted(tree(target))}")
        # The cases prove something: Info-ZIP trusts the hidden end record (and lists two files),
        # and finds the overlap only while extracting, after the first file is written.
        if name == "end record hidden in the comment":
            code, out, _ = run(["unzip", "-l", archive])
            check(b"2 files" in out, f"{name}: Info-ZIP unzip -l is not fooled: {out[-80:]!r}")
        if name == "one local entry, 2000 records":
            code, _, _ = run(["unzip", "-o", "-q", archive, "-d", os.path.join(box, "reference")])
            check(code != 0, f"{name}: Info-ZIP unzip extracted it")


def failed_writes_and_usage():
    box = fresh(os.path.join(WORK, "writes"))
    archive = os.path.join(box, "a.zip")
    crafted_archive(archive, [(b"a", b"file", 0, 0, 0, None), (b"a/b", b"under a file", 0, 0, 0, None)])
    code, _, err = run([*OURS, archive, "-d", os.path.join(box, "t1")])
    check(code == WRITE and one_line(err, archive, "a/b"), f"file in the way: exit {code} {err!r}")
    check(temp_leftovers(box) == [], "file in the way: temporary file left")
    blocker = os.path.join(box, "blocker")
    open(blocker, "wb").close()
    code, _, err = run([*OURS, archive, "-d", os.path.join(blocker, "sub")])
    check(code == WRITE and one_line(err, "blocker"), f"target under a file: exit {code} {err!r}")

    code, _, err = run([*OURS, os.path.join(box, "missing.zip"), "-d", os.path.join(box, "t2")])
    check(code == UNREADABLE and one_line(err, "missing.zip"), f"missing archive: exit {code} {err!r}")
    check(not os.path.exists(os.path.join(box, "t2")), "missing archive: target created")
    code, _, err = run([*OURS, box, "-d", os.path.join(box, "t3")])
    check(code == UNREADABLE, f"folder as archive: exit {code} {err!r}")
    for argv in [[], [archive], [archive, "-d"], [archive, "-x", "-d", "t"], ["-d", "t"],
                 [archive, archive, "-d", "t"]]:
        code, out, err = run(OURS + argv, cwd=box)
        check(code == USAGE and err.startswith(b"usage:") and out == b"", f"usage {argv}: exit {code}")


def main():
    fresh(WORK)
    traversal_names()
    unprintable_names()
    windows_names()
    links()
    summary_counts()
    damaged_archives()
    hostile_archives()
    failed_writes_and_usage()
    finish()


main()
