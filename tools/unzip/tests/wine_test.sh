#!/usr/bin/env bash
# Runs unzip.exe under Wine with the launcher's exact command lines (quoted archive, -d, a work
# folder with and without spaces), plus names that need the wide API, refusals, links in the
# target folder, names differing only in case and a damaged archive. The 32-bit unzip.exe runs
# under WOW64; where the kernel cannot run 32-bit x86 code that run is skipped (exit 77).
# Usage: wine_test.sh <unzip.exe> <unzip_spawn.exe> <work folder>
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/../../../tests/wine_env.sh"
UNZIP_EXE=$1 SPAWN_EXE=$2
WORK=$(mkdir -p "$3" && cd "$3" && pwd)
# The PE machine field tells the bitness: 0x14c for i386, 0x8664 for x86-64.
machine=$(python3 -c "
import struct, sys
data = open(sys.argv[1], 'rb').read(4096)
pe = struct.unpack_from('<I', data, 0x3C)[0]
print(hex(struct.unpack_from('<H', data, pe + 4)[0]))" "$UNZIP_EXE") || { echo "FAIL: $UNZIP_EXE is no PE file"; exit 1; }
case $machine in
0x14c) bits=32 ;;
0x8664) bits=64 ;;
*)
    echo "FAIL: $UNZIP_EXE is for machine $machine, neither i386 nor x86-64"
    exit 1
    ;;
esac
wine_env_check $bits unzip.exe
wine_env_start "$WORK"
echo "unzip.exe for machine $machine under $("$WINE" --version)"

C="$WINEPREFIX/drive_c"
rm -rf "$C/pkg" "$C/Work" "$C/My Pkg" "$C/Deep Dir" "$C/x" "$C/abs" "$C/Evil" "$C/Names" "$C/Bad" \
    "$C/Links" "$C/LinkRoot" "$C/LinkName" "$C/Case" "$C/Jobs" "$C/Middle" "$C/WinNames"
mkdir -p "$C/pkg"
cp "$UNZIP_EXE" "$C/pkg/unzip.exe"
cp "$SPAWN_EXE" "$C/pkg/spawn.exe"

# The package: nested folders, spaces, UTF-8 names as Debian's zip stores them, a 1 MB file.
SRC="$WORK/src"
rm -rf "$SRC" && mkdir -p "$SRC/bin/sub dir" "$SRC/données"
printf 'setup\r\n' > "$SRC/setup.ini"
head -c 1000000 /dev/urandom > "$SRC/bin/payload.bin"
seq 1 20000 > "$SRC/bin/sub dir/numbers.txt"
printf 'accents' > "$SRC/données/résumé.txt"
touch -d '2024-03-04 05:06:08 UTC' "$SRC/setup.ini" "$SRC/bin/payload.bin"
(cd "$SRC" && zip -q -r "$C/pkg/package.zip" .)

# unzip_spawn runs the line exactly as written, as CreateProcessW gets it from the launcher.
spawn() { # spawn <command line>; sets code, out
    printf '%s' "$1" > "$C/pkg/cmd.txt"
    "$WINE" 'C:\pkg\spawn.exe' 'C:\pkg\cmd.txt' >"$WORK/out.txt" 2>&1 </dev/null
    code=$?
    out=$(cat "$WORK/out.txt")
}
same_tree() { diff -r "$SRC" "$1" >/dev/null; }
same_time() { [ "$(stat -c %Y "$SRC/setup.ini")" = "$(stat -c %Y "$1/setup.ini")" ]; }

for target in 'C:\Work' '"C:\My Pkg"' '"C:\My Pkg\\"' '"C:\Deep Dir\a\b"'; do
    spawn "C:\\pkg\\unzip.exe \"C:\\pkg\\package.zip\" -d $target"
    folder=$(printf '%s' "$target" | tr -d '"' | sed -e 's/\\\\$/\\/' -e 's/\\$//' -e 's/^C://' -e 's/\\/\//g')
    check "-d $target: exit $code, output: $out" [ "$code" = 0 ]
    check "-d $target: tree differs" same_tree "$C$folder"
    check "-d $target: time not restored" same_time "$C$folder"
    rm -rf "$C/My Pkg"
done
# Once more over the result: overwritten without a prompt (stdin is closed, a prompt would fail).
spawn 'C:\pkg\unzip.exe "C:\pkg\package.zip" -d C:\Work -o -q'
check "overwrite: exit $code, output: $out" [ "$code" = 0 ] && [ -z "$out" ]
check "overwrite: no temporary files" [ -z "$(find "$C/Work" -name '.unz*')" ]

# Code page 437 and flagged UTF-8 names come out through the wide API as the right characters.
python3 -c "
import sys
sys.path.insert(0, '$HERE')
from script_support import crafted_archive
crafted_archive('$C/pkg/names.zip', [(b'caf\x82\\\\\x81ber.txt', b'dos', 0, 0, 8, None),
    ('\u65e5\u672c\u8a9e.txt'.encode(), b'utf8', 0x800, 0, 8, None)])
crafted_archive('$C/pkg/evil.zip', [(b'ok.txt', b'ok', 0, 0, 0, None), (b'../x', b'e', 0, 0, 0, None),
    (b'..\\\\x', b'e', 0, 0, 0, None), (b'C:x', b'e', 0, 0, 0, None), (b'/abs', b'e', 0, 0, 0, None),
    (b'a/../../x', b'e', 0, 0, 0, None)])
crafted_archive('$C/pkg/windows.zip', [(b'ok.txt', b'ok', 0, 0, 0, None), (b'aux.txt', b'e', 0, 0, 0, None),
    (b'CON', b'e', 0, 0, 0, None), (b'nul/readme.txt', b'e', 0, 0, 0, None), (b'notes.', b'e', 0, 0, 0, None),
    (b'notes ', b'e', 0, 0, 0, None), (b'console.txt', b'plain', 0, 0, 0, None)])
data = bytearray(open('$C/pkg/package.zip', 'rb').read())
at = data.find(b'PK\x01\x02')
data[at + 16] ^= 1
open('$C/pkg/badcrc.zip', 'wb').write(data)
"
spawn 'C:\pkg\unzip.exe "C:\pkg\names.zip" -d "C:\Names"'
check "names: exit $code, output: $out" [ "$code" = 0 ]
check "names: code page 437 name" [ -f "$C/Names/café/über.txt" ]
check "names: UTF-8 name" [ -f "$C/Names/日本語.txt" ]

spawn 'C:\pkg\unzip.exe "C:\pkg\evil.zip" -d C:\Evil\inner'
check "evil: exit $code, want 5" [ "$code" = 5 ]
check "evil: one line per refusal: $out" [ "$(printf '%s\n' "$out" | grep -c 'refused')" = 5 ]
check "evil: escaped the target" [ ! -e "$C/x" ] && [ ! -e "$C/Evil/x" ] && [ ! -e "$C/abs" ]
check "evil: good entry missing" [ -f "$C/Evil/inner/ok.txt" ]

# Names Windows would make a device of or trim: one line each naming the entry and why, nothing
# written for them; a name that only looks like one is extracted.
spawn 'C:\pkg\unzip.exe "C:\pkg\windows.zip" -d C:\WinNames -q'
check "windows names: exit $code, want 5" [ "$code" = 5 ]
lines=$(tr -d '\r' <<<"$out")
for refused in 'aux.txt: refused (name of a Windows device)' 'CON: refused (name of a Windows device)' \
    'nul/readme.txt: refused (name of a Windows device)' \
    'notes.: refused (component ending in a dot or a space)' \
    'notes : refused (component ending in a dot or a space)'; do
    check "windows names: no line '$refused' in: $out" \
        grep -qFx "unzip: C:\\pkg\\windows.zip: $refused" <<<"$lines"
done
check "windows names: 5 lines, not: $out" [ "$(grep -c . <<<"$lines")" = 5 ]
check "windows names: written: $(cd "$C/WinNames" && find . | sort | tr '\n' ' ')" \
    [ "$(cd "$C/WinNames" && find . | sort | tr '\n' ' ')" = ". ./console.txt ./ok.txt " ]

spawn 'C:\pkg\unzip.exe "C:\pkg\badcrc.zip" -d C:\Bad'
check "bad CRC: exit $code, want 4" [ "$code" = 4 ]
check "bad CRC: message names archive: $out" grep -q 'badcrc.zip: .*CRC-32' <<<"$out"
check "bad CRC: no temporary files" [ -z "$(find "$C/Bad" -name '.unz*' 2>/dev/null)" ]

# Links below the target folder: a Unix symbolic link to a folder inside the Wine drive is a
# reparse point to Windows programs (attributes 0x410), and the entries through it are refused.
OUT="$WORK/outside"
rm -rf "$OUT" "$C/Links" "$C/LinkRoot" "$C/LinkName" && mkdir -p "$OUT/real" "$C/Links/a" "$C/LinkName"
printf 'victim' > "$OUT/victim.txt"
chmod 444 "$OUT/victim.txt"
ln -s "$OUT" "$C/Links/sub"
ln -s "$OUT" "$C/Links/a/b"
ln -s "$OUT/real" "$C/LinkRoot"
ln -s "$OUT/victim.txt" "$C/LinkName/x.txt"
python3 -c "
import sys
sys.path.insert(0, '$HERE')
from script_support import crafted_archive
crafted_archive('$C/pkg/links.zip', [(b'before.txt', b'1', 0, 0, 0, None), (b'sub/x.txt', b'e', 0, 0, 0, None),
    (b'a/b/c/x.txt', b'e', 0, 0, 0, None), (b'sub/', b'', 0, 0, 0, None), (b'a/ok.txt', b'ok', 0, 0, 0, None),
    (b'after.txt', b'2', 0, 0, 0, None)])
crafted_archive('$C/pkg/name.zip', [(b'x.txt', b'replaced', 0, 0, 0, None)])
crafted_archive('$C/pkg/case.zip', [(b'Readme.txt', b'first', 0, 0, 0, None),
    (b'DOCS/a.txt', b'a', 0, 0, 0, None), (b'README.TXT', b'second', 0, 0, 0, None),
    (b'docs/A.TXT', b'b', 0, 0, 0, None)])
"
spawn 'C:\pkg\unzip.exe "C:\pkg\links.zip" -d C:\Links'
check "links: exit $code, want 5: $out" [ "$code" = 5 ]
check "links: one refusal for each entry through a link: $out" \
    [ "$(grep -c 'refused (the path goes through a link)' <<<"$out")" = 3 ]
check "links: written through a link" [ "$(cd "$OUT" && find . | sort | tr '\n' ' ')" = ". ./real ./victim.txt " ]
check "links: other entries missing" [ -f "$C/Links/before.txt" ] && [ -f "$C/Links/after.txt" ] &&
    [ -f "$C/Links/a/ok.txt" ]
check "links: link replaced" [ -L "$C/Links/sub" ] && [ -L "$C/Links/a/b" ]
# The target folder itself may be a link: the entries go into its target.
spawn 'C:\pkg\unzip.exe "C:\pkg\links.zip" -d C:\LinkRoot'
check "target is a link: exit $code, want 0: $out" [ "$code" = 0 ]
check "target is a link: not extracted into its target" [ -f "$OUT/real/sub/x.txt" ] &&
    [ -f "$OUT/real/a/b/c/x.txt" ]
# A Unix link to a file shows as a plain file to Windows programs, so it is not seen as a link;
# the rename replaces the link itself and its target stays as it was.
spawn 'C:\pkg\unzip.exe "C:\pkg\name.zip" -d C:\LinkName'
check "file link at the name: exit $code: $out" [ "$code" = 0 ]
check "file link at the name: target changed" [ "$(cat "$OUT/victim.txt")" = victim ] &&
    [ "$(stat -c %a "$OUT/victim.txt")" = 444 ]
check "file link at the name: not replaced" [ ! -L "$C/LinkName/x.txt" ] &&
    [ "$(cat "$C/LinkName/x.txt")" = replaced ]

# Names that differ only in case are one file under Windows rules: the summary counts files.
rm -rf "$C/Case"
spawn 'C:\pkg\unzip.exe "C:\pkg\case.zip" -d C:\Case'
check "case: exit $code: $out" [ "$code" = 0 ]
check "case: summary counts files: $out" grep -q ': 2 files extracted into C:\\Case' <<<"$out"
check "case: files there: $(cd "$C/Case" && find . -type f | sort | tr '\n' ' ')" \
    [ "$(cd "$C/Case" && find . -type f | wc -l)" = 2 ]

# Worker threads: one worker and several give the same tree, and a damaged entry in the middle of
# many gives the same exit code and messages; nothing of the entries after it is left.
python3 -c "
import sys
sys.path.insert(0, '$HERE')
from script_support import assemble, crafted_parts
text = b''.join(b'line %d\\n' % i for i in range(20000))
files = lambda prefix: [(b'%s%d/f%d.txt' % (prefix, i % 9, i), text[: 100 + i * 997 % 150000], 0, 0, 8, None)
                        for i in range(60)]
body, records = crafted_parts(files(b'early') + [(b'mid/broken.txt', b'y' * 5000, 0, 0, 8, b'\\xff' * 300),
                                                 (b'../up.txt', b'e', 0, 0, 0, None)] + files(b'late'))
open('$C/pkg/middle.zip', 'wb').write(assemble(body, records))
"
for jobs in 1 4; do
    rm -rf "$C/Jobs" "$C/Middle"
    spawn "C:\\pkg\\unzip.exe -j$jobs \"C:\\pkg\\package.zip\" -d C:\\Jobs"
    check "-j$jobs: exit $code, output: $out" [ "$code" = 0 ]
    check "-j$jobs: tree differs" same_tree "$C/Jobs"
    check "-j$jobs: time not restored" same_time "$C/Jobs"
    spawn "C:\\pkg\\unzip.exe -j$jobs \"C:\\pkg\\middle.zip\" -d C:\\Middle"
    printf '%s\n' "$code" "$out" > "$WORK/middle-j$jobs.txt"
    (cd "$C/Middle" && find . | sort) >> "$WORK/middle-j$jobs.txt"
done
lacks() { ! grep -q "$1" "$2"; }
check "damaged in the middle, -j1: want exit 4: $(head -3 "$WORK/middle-j1.txt")" \
    [ "$(head -1 "$WORK/middle-j1.txt")" = 4 ]
check "damaged in the middle, -j1: message" grep -q 'mid/broken.txt: bad entry' "$WORK/middle-j1.txt"
check "damaged in the middle, -j1: later entries written" lacks "^./late" "$WORK/middle-j1.txt"
check "damaged in the middle: -j4 differs from -j1: $(diff "$WORK/middle-j1.txt" "$WORK/middle-j4.txt")" \
    cmp -s "$WORK/middle-j1.txt" "$WORK/middle-j4.txt"
check "damaged in the middle: no temporary files" [ -z "$(find "$C/Middle" -name '.unz*')" ]

spawn 'C:\pkg\unzip.exe'
check "usage: exit $code, want 2" [ "$code" = 2 ]
check "usage: text: $out" grep -q '^usage:' <<<"$out"
spawn 'C:\pkg\unzip.exe "C:\pkg\missing.zip" -d C:\Work'
check "missing archive: exit $code, want 3" [ "$code" = 3 ]

wine_test_end
