"""Round trips: archives made by Debian's zip (and a few crafted ones) extracted by our unzip and by
Info-ZIP unzip, compared file by file: names, contents, modification times.
Usage: round_trips.py <our unzip> <work folder> [<workers>]"""
import hashlib
import os
import random
import shutil
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from script_support import check, ours_command, crafted_archive, finish, fresh, run, temp_leftovers, tree

OURS, WORK = ours_command(sys.argv)
MANY = 70000  # entries of the case past the 65,535 that a classic end record can count


def make_source(src):
    rng = random.Random(5)
    files = {
        "readme.txt": b"hello\r\n" * 3,
        "empty.dat": b"",
        "bin/random.bin": bytes(rng.getrandbits(8) for _ in range(300000)),
        "bin/tool.sh": b"#!/bin/sh\necho hi\n",
        "docs/deep/er/still/text.txt": "".join(f"line {i} of text\n" for i in range(40000)).encode(),
        "name with spaces/file (1).txt": b"spaces",
        "h\u00e9llo w\u00f6rld.txt": "UTF-8 name".encode(),
        "\u65e5\u672c/\u30c7\u30fc\u30bf.txt": "CJK".encode(),
    }
    for rel, data in files.items():
        path = os.path.join(src, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    os.chmod(os.path.join(src, "bin/tool.sh"), 0o755)
    os.makedirs(os.path.join(src, "empty folder"))
    stamp = 1700000000
    for folder, dirs, names in os.walk(src):
        for name in names:
            stamp += 3601
            os.utime(os.path.join(folder, name), (stamp, stamp))


def extract_both(archive, name, cp437=False):
    ref, ours = fresh(os.path.join(WORK, name, "ref")), os.path.join(WORK, name, "ours", "new", "parents")
    code, _, err = run(["unzip", "-o", "-q", archive, "-d", ref])
    # Info-ZIP warns (exit 1) about backslash separators in the DOS archive.
    check(code == 0 or (cp437 and code == 1), f"{name}: Info-ZIP unzip failed: {err!r}")
    code, out, err = run([*OURS, archive, "-d", ours])
    check(code == 0 and err == b"", f"{name}: exit {code}, stderr {err!r}")
    check(b"extracted" in out, f"{name}: no summary without -q: {out!r}")
    # Info-ZIP writes code-page-437 names as Latin-1 here; the characters used exist in both.
    remap = (lambda rel: rel.encode("utf-8", "surrogateescape").decode("latin-1")) if cp437 else None
    ref_tree, our_tree = tree(ref, remap), tree(ours)
    check(sorted(ref_tree) == sorted(our_tree), f"{name}: names differ: {sorted(set(ref_tree) ^ set(our_tree))}")
    differ = {"content": [], "mtime": [], "executable bit": [], "kind": []}
    for rel, ref_info in ref_tree.items():
        mine = our_tree.get(rel)
        if mine is None:
            continue
        if mine[0] != ref_info[0]:
            differ["kind"].append(rel)
        elif mine[0] == "f":
            for what, index in [("content", 1), ("mtime", 2), ("executable bit", 3)]:
                if mine[index] != ref_info[index]:
                    differ[what].append(rel)
    for what, rels in differ.items():
        check(rels == [], f"{name}: {what} differs for {rels[:5]}")
    check(temp_leftovers(ours) == [], f"{name}: temporary files left")
    return our_tree


def roomy(folder):
    """Whether folder's file system has room for four 70,000-file cases at once, with a margin."""
    try:
        fs = os.statvfs(folder)
    except OSError:
        return False
    return fs.f_bavail * fs.f_frsize >= 2 << 30 and fs.f_favail >= 4 * 2 * MANY


def many_scratch():
    """A fresh folder for the 70,000-file case: in the memory file system where there is one. On a
    disk, creating and later deleting that many files costs tens of seconds of journal and discard
    work when the machine is busy, and none of it is what the case checks. Named after the work
    folder, so that runs side by side (the worker counts, the builds) never share one, and a run
    that was killed leaves only what the next run of the same test removes. A small one (a
    container's is often 64 MB) is passed over: each file takes a page there, and four of these
    runs can be going at once."""
    shm = "/dev/shm"
    if os.access(shm, os.W_OK | os.X_OK) and roomy(shm):
        tag = hashlib.sha256(WORK.encode("utf-8", "surrogateescape")).hexdigest()[:16]
        return fresh(os.path.join(shm, f"unzip-round-trips-{tag}"))
    return fresh(os.path.join(WORK, "many"))


def large_entry():
    """An entry over 4 GiB (about a minute and 9 GB of disk): run with UNZIP_LARGE_TEST=1."""
    big = os.path.join(WORK, "large.zip")
    chunk = bytes(range(256)) * 4096
    with zipfile.ZipFile(big, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        with z.open("large.bin", "w", force_zip64=True) as f:
            for _ in range((4 << 30) // len(chunk) + 8):
                f.write(chunk)
    ours = os.path.join(WORK, "large", "ours")
    code, _, err = run([*OURS, big, "-d", ours, "-q"])
    check(code == 0, f"large: exit {code} {err!r}")
    size = os.path.getsize(os.path.join(ours, "large.bin")) if code == 0 else 0
    check(size == ((4 << 30) // len(chunk) + 8) * len(chunk), f"large: size {size}")
    code, _, _ = run(["unzip", "-o", "-q", big, "-d", os.path.join(WORK, "large", "ref")])
    code, _, _ = run(["cmp", os.path.join(ours, "large.bin"), os.path.join(WORK, "large", "ref", "large.bin")])
    check(code == 0, "large: differs from Info-ZIP's output")
    shutil.rmtree(os.path.join(WORK, "large"))
    os.remove(big)


def main():
    fresh(WORK)
    src = os.path.join(WORK, "src")
    os.makedirs(src)
    make_source(src)
    source_tree = tree(src)
    made = {
        "stored": ["zip", "-q", "-r", "-0", "../stored.zip", "."],
        "deflated": ["zip", "-q", "-r", "-9", "../deflated.zip", "."],
        "zip64": ["zip", "-q", "-r", "-fz", "../zip64.zip", "."],
    }
    for name, cmd in made.items():
        code, _, err = run(cmd, cwd=src)
        check(code == 0, f"zip {name}: {err!r}")
    # Written to a pipe, zip cannot seek back: sizes and CRCs go into data descriptors.
    code, streamed, _ = run(["zip", "-q", "-r", "-", "."], cwd=src)
    with open(os.path.join(WORK, "streamed.zip"), "wb") as f:
        f.write(streamed)
    code, piped, _ = run(["zip", "-q"], stdin=open(os.path.join(src, "bin/random.bin"), "rb").read())
    with open(os.path.join(WORK, "stdin.zip"), "wb") as f:
        f.write(piped)
    with zipfile.ZipFile(os.path.join(WORK, "streamed.zip")) as z:
        files = [i for i in z.infolist() if not i.is_dir()]
        check(all(i.flag_bits & 8 for i in files), "streamed.zip has no data descriptors")

    for name in ["stored", "deflated", "zip64", "streamed"]:
        got = extract_both(os.path.join(WORK, name + ".zip"), name)
        # Against the source too: every file, byte for byte and second for second.
        differ = [rel for rel, info in source_tree.items()
                  if got.get(rel) is None or got[rel][0] != info[0] or got[rel][1:3] != info[1:3]]
        check(differ == [], f"{name}: differs from the source: {differ}")
    extract_both(os.path.join(WORK, "stdin.zip"), "stdin")

    # Names flagged as UTF-8 (bit 11), as Python writes non-ASCII names.
    utf8 = os.path.join(WORK, "utf8.zip")
    with zipfile.ZipFile(utf8, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("caf\u00e9/\u00fcber.txt", b"flagged")
        z.writestr("\u0416\u0443\u043a.txt", b"cyrillic")
    with zipfile.ZipFile(utf8) as z:
        check(all(i.flag_bits & 0x800 for i in z.infolist()), "utf8.zip not flagged")
    extract_both(utf8, "utf8")

    # Code page 437 names from a DOS host, no flag: 0x82 e-acute, 0x81 u-diaeresis, 0xA4 n-tilde.
    cp437 = os.path.join(WORK, "cp437.zip")
    crafted_archive(cp437, [(b"caf\x82\\\x81ber.txt", b"dos name", 0, 0, 8, None),
                            (b"Espa\xa4a.txt", b"stored", 0, 0, 0, None)])
    got = extract_both(cp437, "cp437", cp437=True)
    check("caf\u00e9/\u00fcber.txt" in got and "Espa\u00f1a.txt" in got, f"cp437 names: {sorted(got)}")

    # More than 65535 entries: Zip64 end records for the count alone. Checked against what the
    # archive holds rather than against Info-ZIP's extraction, which would double the cost of the
    # longest case here (70,000 files written and read back) and add nothing the others prove.
    scratch = many_scratch()
    many = os.path.join(scratch, "many.zip")
    expected = {f"d{i % 7}/f{i}": str(i).encode() for i in range(MANY)}
    with zipfile.ZipFile(many, "w", zipfile.ZIP_STORED) as z:
        for rel, data in expected.items():
            z.writestr(rel, data)
    ours = os.path.join(scratch, "ours")
    code, out, err = run([*OURS, many, "-d", ours])
    check(code == 0 and err == b"", f"many: exit {code}, stderr {err!r}")
    check(out.strip().endswith(f": {MANY} files extracted into ".encode() + ours.encode()), f"many: summary {out!r}")
    got = tree(ours)
    files = {rel: info[1] for rel, info in got.items() if info[0] == "f"}
    check(sorted(rel for rel, info in got.items() if info[0] == "d") == [f"d{i}" for i in range(7)],
          "many: other folders than d0 to d6")
    wrong = [rel for rel in expected if files.get(rel) != expected[rel]]
    check(len(files) == MANY and wrong == [], f"many: {len(files)} files, wrong or missing {wrong[:5]}")
    shutil.rmtree(scratch)

    if os.environ.get("UNZIP_LARGE_TEST") == "1":
        large_entry()

    # Extracting again over the result: files replaced without a prompt, read-only ones too.
    target = os.path.join(WORK, "again")
    run([*OURS, os.path.join(WORK, "deflated.zip"), "-d", target, "-q"])
    victim = os.path.join(target, "readme.txt")
    with open(victim, "wb") as f:
        f.write(b"stale")
    os.chmod(victim, 0o444)
    code, out, err = run([*OURS, "-o", "-q", os.path.join(WORK, "deflated.zip"), "-d", target], stdin=b"")
    check(code == 0 and out == b"" and err == b"", f"again: exit {code} {out!r} {err!r}")
    with open(victim, "rb") as f:
        check(f.read() == b"hello\r\n" * 3, "again: readme.txt not replaced")
    finish()


main()
