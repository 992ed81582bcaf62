"""The same archive extracted with 1, 2, 3 and 8 workers gives the same exit code, the same
messages in the same order and the same tree (names, contents, times, executable bits), also when
an entry in the middle fails; and what it gives is what the run on one thread is known to give.
Usage: worker_counts.py <our unzip> <work folder>"""
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from script_support import assemble, check, crafted_parts, finish, fresh, run, temp_leftovers, tree

OURS, WORK = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
COUNTS = [1, 2, 3, 8]
OK, BAD, REFUSED, WRITE = 0, 4, 5, 6


def entries_around(middle, before=120, after=120):
    """Many files in many folders (some large, so that workers overlap), `middle` in between."""
    text = b"".join(b"line %d\n" % i for i in range(30000))
    def files(prefix, count):
        return [(b"%s%02d/f%03d.txt" % (prefix, i % 17, i), text[: 50 + i * 997 % 200000], 0, 3, 8, None)
                for i in range(count)]
    return files(b"early", before) + middle + files(b"late", after)


def corrupt_entry(name, data):
    """A deflated entry whose data does not inflate."""
    return (name, data, 0, 0, 8, b"\xff" * 500)


def crc_mismatch(name):
    """A stored entry (its CRC-32 made wrong by build): found only once all its data was written."""
    return (name, b"x" * 300000, 0, 0, 0, None)


def build(path, entries, wrong_crc=()):
    body, records = crafted_parts(entries)
    data = bytearray(assemble(body, records))
    for name in wrong_crc:  # flip a CRC bit in the local and the central header
        local = data.find(name) - 30
        central = data.find(name, len(body)) - 46
        data[local + 14] ^= 1
        data[central + 16] ^= 1
    with open(path, "wb") as f:
        f.write(data)


def outcome(archive, target, count):
    shutil.rmtree(target, ignore_errors=True)
    code, out, err = run([OURS, f"-j{count}", archive, "-d", target])
    return code, out, err, tree(target) if os.path.exists(target) else None


def compare(name, archive, want_code, want_lines, want_missing=()):
    box = os.path.dirname(archive)
    target = os.path.join(box, "target")
    first = None
    for count in COUNTS:
        got = outcome(archive, target, count)
        code, out, err, files = got
        check(temp_leftovers(box) == [], f"{name} -j{count}: temporary files left")
        if first is None:
            first = got
            lines = err.decode("utf-8", "replace").splitlines()
            check(code == want_code, f"{name} -j{count}: exit {code}, want {want_code}: {err!r}")
            check(len(lines) == len(want_lines) and all(w in l for w, l in zip(want_lines, lines)),
                  f"{name} -j{count}: messages {lines}, want {want_lines}")
            for rel in want_missing:
                check(files is None or rel not in files, f"{name} -j{count}: {rel} exists")
            continue
        check(code == first[0], f"{name} -j{count}: exit {code}, with -j1 {first[0]}")
        check(out == first[1], f"{name} -j{count}: stdout {out!r}, with -j1 {first[1]!r}")
        check(err == first[2], f"{name} -j{count}: stderr {err!r}, with -j1 {first[2]!r}")
        differ = sorted(set(files or {}) ^ set(first[3] or {}))
        differ += [rel for rel in (files or {}) if rel in (first[3] or {}) and files[rel] != first[3][rel]]
        check(differ == [], f"{name} -j{count}: tree differs from -j1 at {differ[:5]}")


def main():
    fresh(WORK)
    cases = []
    # Refusals before and after a damaged entry in the middle: the refusals before it are printed,
    # the damaged entry stops the run, nothing after it is written, not even the later folders.
    box = fresh(os.path.join(WORK, "bad-data"))
    archive = os.path.join(box, "a.zip")
    middle = [(b"../up.txt", b"e", 0, 0, 0, None), corrupt_entry(b"mid/broken.txt", b"y" * 9000),
              (b"../down.txt", b"e", 0, 0, 0, None), (b"after/new/folder.txt", b"z", 0, 0, 0, None)]
    build(archive, entries_around(middle))
    compare("bad data in the middle", archive, BAD,
            ["../up.txt: refused", "mid/broken.txt: bad entry (bad deflate data)"],
            ["mid/broken.txt", "after", "late00", "late00/f000.txt"])

    # A CRC-32 found wrong after all the data was written.
    box = fresh(os.path.join(WORK, "bad-crc"))
    archive = os.path.join(box, "a.zip")
    build(archive, entries_around([crc_mismatch(b"mid/crc.bin")]), wrong_crc=[b"mid/crc.bin"])
    compare("CRC-32 mismatch in the middle", archive, BAD, ["mid/crc.bin: bad entry (CRC-32 mismatch)"],
            ["mid/crc.bin", "late00"])

    # A file, then a folder of the same name while the file may still be on its way: the folder
    # fails, as on one thread, not the file.
    box = fresh(os.path.join(WORK, "file-then-folder"))
    archive = os.path.join(box, "a.zip")
    build(archive, entries_around([(b"clash", b"file", 0, 0, 0, None), (b"Clash2", b"f", 0, 0, 0, None),
                                   (b"clash/inner.txt", b"under a file", 0, 0, 0, None)]))
    compare("a file, then a folder of its name", archive, WRITE, ["clash/inner.txt: cannot create folder"],
            ["late00"])

    # The same name twice and links-free refusals among successes: the later copy wins.
    box = fresh(os.path.join(WORK, "twice"))
    archive = os.path.join(box, "a.zip")
    build(archive, entries_around([(b"dup.txt", b"first" * 20000, 0, 0, 8, None),
                                   (b"bad\x7fname", b"e", 0, 0, 0, None),
                                   (b"dup.txt", b"second", 0, 0, 0, None)]))
    compare("the same name twice", archive, REFUSED, ["refused"])
    got = tree(os.path.join(box, "target"))
    check(got.get("dup.txt", (None, None))[1] == b"second", "the same name twice: the later copy lost")

    # A sound archive: everything extracted alike.
    box = fresh(os.path.join(WORK, "sound"))
    archive = os.path.join(box, "a.zip")
    build(archive, entries_around([(b"empty/", b"", 0, 3, 0, None)], 300, 300))
    compare("a sound archive", archive, OK, [])
    finish()


main()
