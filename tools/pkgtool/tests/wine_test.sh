#!/usr/bin/env bash
# Runs pkgtool.exe under Wine as a packager on Windows would: Windows paths with backslashes,
# with forward slashes and relative ones (every path it prints keeps the style it was given),
# show's rows for the machine type of the launcher of the same build, stamping with a warning,
# a signed launcher stamped, restamped and cleared (checked with osslsigncode), a launcher stamped
# before it was signed, exitcode.tag, an entry too deep for a typical temporary folder, and
# refusals, all on one persistent wineserver. Exits 77 (reported as skipped) when the kernel cannot run
# the 32-bit pkgtool.exe.
# Usage: wine_test.sh <pkgtool.exe> <setup.exe> <work folder> <32|64>
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/../../../tests/wine_env.sh"
PKGTOOL_EXE=$1 SETUP_EXE=$2 BITS=$4
WORK=$(mkdir -p "$3" && cd "$3" && pwd)
REPO=$(cd "$HERE/../../.." && pwd)
wine_env_check "$BITS" pkgtool.exe
for tool in osslsigncode openssl python3; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup-deps.sh)"; exit 1; }
done
wine_env_start "$WORK"
trap 'wine_env_stop; rm -rf "$WORK/kit"' EXIT

C="$WINEPREFIX/drive_c"
rm -rf "$C/pt"
mkdir -p "$C/pt/in/docs"
cp "$PKGTOOL_EXE" "$C/pt/pkgtool.exe"
cp "$SETUP_EXE" "$C/pt/setup.exe"
cp "$SETUP_EXE" "$C/pt/in/SETUP.EXE"
printf 'read me\r\n' >"$C/pt/in/docs/readme.txt"

# pt <arguments>...: runs C:\pt\pkgtool.exe from the Unix folder $RUN_IN (default C:\pt); sets
# code and out (CR LF made LF).
# pkgtool.exe prints a reason on every way out but 0, so a nonzero exit with nothing printed did not
# come from pkgtool: Wine could not start it, or it crashed (Wine passes on only the low 8 bits of
# the exit code, so 0xC0000001 also arrives as 1). Such a run is named in the output.
pt() {
    out=$(cd "${RUN_IN:-$C/pt}" && "$WINE" 'C:\pt\pkgtool.exe' "$@" 2>&1 </dev/null)
    code=$?
    out=$(printf '%s' "$out" | tr -d '\r')
    if [ "$code" != 0 ] && [ -z "$out" ]; then
        out="(nothing printed: not an exit of pkgtool itself; pkgtool $*)"
    fi
}
has() { [[ "$out" == *"$1"* ]]; }
# The paths starting with C: that pkgtool printed hold only the separator $1.
paths_use_only() {
    local other=$2
    local paths
    paths=$(grep -o 'C:[^ ]*' <<<"$out")
    [ -n "$paths" ] && ! grep -qF "$other" <<<"$paths"
}
tail_has() { # tail_has <file> <text>: the last 256 bytes hold <text>
    tail -c 256 "$1" | grep -qaF "$2"
}
tail_lacks() { ! tail_has "$@"; }

version=$(sed -n 's/^project(quorvalent VERSION \([0-9.]*\) .*/\1/p' "$REPO/CMakeLists.txt")
pt --version
check "--version: exit $code, printed '$out', want 'pkgtool $version'" \
    [ "$code" = 0 ] && [ "$out" = "pkgtool $version" ]

if [ "$BITS" = 32 ]; then asked=s23.tag never=x64.tag; else asked=x64.tag never=s23.tag; fi

# Backslashes: every path printed uses them.
pt assemble --installer 'C:\pt\in' --setup 'C:\pt\setup.exe' --unzip 'C:\pt\setup.exe' \
    --out 'C:\pt\out' --tag vst.tag --tag "$asked"
check "assemble with backslashes: exit $code: $out" [ "$code" = 0 ]
check "assemble with backslashes: wrote line: $out" has 'wrote C:\pt\out\package.zip: 3 files and folders from C:\pt\in'
check "assemble with backslashes: a path with a slash: $out" paths_use_only '\' /
check "assemble: $BITS-bit rows: $out" has "  no   never asked for by a $BITS-bit setup.exe    $never"
unzip_ok() { unzip -tq "$1" >/dev/null; }
check "package.zip: unzip -t" unzip_ok "$C/pt/out/package.zip"
check "setup.exe stamp: tags" tail_has "$C/pt/out/setup.exe" $'vst.tag\r\n'"$asked"$'\r\n'

# Forward slashes: every path printed uses them.
pt assemble --installer C:/pt/in --setup C:/pt/setup.exe --unzip C:/pt/setup.exe \
    --out C:/pt/out --tag vst.tag --force
check "assemble with slashes: exit $code: $out" [ "$code" = 0 ]
check "assemble with slashes: wrote line: $out" has 'wrote C:/pt/out/package.zip: 3 files and folders from C:/pt/in'
check "assemble with slashes: a path with a backslash: $out" paths_use_only / '\'

# Relative paths, from C:\pt: Windows separators where pkgtool joins.
RUN_IN="$C/pt" pt assemble --installer in --setup setup.exe --unzip setup.exe --out rel \
    --tag wxp.tag
check "assemble relative: exit $code: $out" [ "$code" = 0 ]
check "assemble relative: wrote line: $out" has 'wrote rel\package.zip: 3 files and folders from in'

# show: what this build's launcher asks for; the tag it never asks for is a warning.
: >"$C/pt/out/$never"
pt show 'C:\pt\out'
check "show $never file: exit $code (want 1): $out" [ "$code" = 1 ]
check "show: machine: $out" has "  setup.exe     found, $(stat -c %s "$C/pt/out/setup.exe") bytes, $BITS-bit"
check "show: warning: $out" has "warning: $never (file $never) has no effect: setup.exe is a $BITS-bit program"
rm "$C/pt/out/$never"
pt show 'C:\pt\out'
check "show: exit $code: $out" [ "$code" = 0 ]

# exitcode.tag: known to assemble, and show says what the launcher exits with.
pt assemble --installer 'C:\pt\in' --setup 'C:\pt\setup.exe' --unzip 'C:\pt\setup.exe' \
    --out 'C:\pt\codes' --tag vst.tag --tag exitcode.tag
check "assemble --tag exitcode.tag: exit $code: $out" [ "$code" = 0 ]
check "assemble --tag exitcode.tag: report: $out" has 'the launcher exits with (exitcode.tag):'
check "assemble --tag exitcode.tag: stamped" tail_has "$C/pt/codes/setup.exe" $'exitcode.tag\r\n'
pt help
check "help names exitcode.tag: $out" has '  exitcode.tag '

# An entry that reaches 260 characters under a typical temporary folder (58 characters):
# assemble writes the package and warns, exit 1.
mkdir -p "$C/pt/deep/$(printf 'd%.0s' {1..100})"
cp "$SETUP_EXE" "$C/pt/deep/SETUP.EXE"
printf 'x' >"$C/pt/deep/$(printf 'd%.0s' {1..100})/$(printf 'f%.0s' {1..101})"
pt assemble --installer 'C:\pt\deep' --setup 'C:\pt\setup.exe' --unzip 'C:\pt\setup.exe' \
    --out 'C:\pt\deep-out' --tag vst.tag
check "assemble deep entry: exit $code (want 1): $out" [ "$code" = 1 ] &&
    has ' reaches 260 characters under a typical temporary folder'
check "assemble deep entry: package written" unzip_ok "$C/pt/deep-out/package.zip"

# stamp: the never-asked tag is stamped with a warning, exit 1.
pt stamp --in-place 'C:\pt\out\setup.exe' "$never" vst.tag
check "stamp $never: exit $code (want 1): $out" [ "$code" = 1 ] && has "warning: $never (stamped) has no effect"
check "stamp $never: the file is stamped" tail_has "$C/pt/out/setup.exe" "$never"
pt stamp 'C:\pt\setup.exe' 'C:\pt\no\such\folder\x.exe' vst.tag
check "stamp into a missing folder: exit $code (want 4): $out" [ "$code" = 4 ] && has 'cannot create C:\pt\no\such\folder\x.exe.pkgtool-tmp'

# A signed launcher: stamped inside its signature, which osslsigncode still verifies.
KIT="$WORK/kit"
rm -rf "$KIT" && mkdir -p "$KIT"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$KIT/key.pem" -out "$KIT/cert.pem" -days 2 \
    -subj '/CN=pkgtool wine test' -addext extendedKeyUsage=codeSigning >/dev/null 2>&1
sign() { osslsigncode sign -certs "$KIT/cert.pem" -key "$KIT/key.pem" -h sha256 -in "$1" -out "$2" >/dev/null; }
verified() { # verified <file>: osslsigncode verifies one signature and warns of nothing
    local said
    said=$(osslsigncode verify -in "$1" -CAfile "$KIT/cert.pem" 2>&1) &&
        grep -q '^Number of verified signatures: 1$' <<<"$said" && ! grep -q Warning <<<"$said" ||
        { echo "$said"; return 1; }
}
rm -f "$C/pt/signed.exe" && sign "$SETUP_EXE" "$C/pt/signed.exe"
check "osslsigncode signs the launcher" verified "$C/pt/signed.exe"
pt stamp 'C:\pt\signed.exe' 'C:\pt\signed-stamped.exe' wxp.tag vst.tag
check "stamp signed: exit $code: $out" [ "$code" = 0 ] && has 'C:\pt\signed-stamped.exe: signed; stamped wxp.tag vst.tag'
check "stamp signed: verifies" verified "$C/pt/signed-stamped.exe"
check "stamp signed: in the last 256 bytes" tail_has "$C/pt/signed-stamped.exe" $'wxp.tag\r\nvst.tag\r\n'
pt stamp --in-place 'C:\pt\signed-stamped.exe' "$asked"
check "restamp signed: exit $code: $out" [ "$code" = 0 ] && has 'replaced the earlier stamp'
check "restamp signed: verifies" verified "$C/pt/signed-stamped.exe"
check "restamp signed: new tag" tail_has "$C/pt/signed-stamped.exe" "$asked"
check "restamp signed: old tags gone" tail_lacks "$C/pt/signed-stamped.exe" wxp.tag
pt stamp --clear 'C:\pt\signed-stamped.exe' 'C:\pt\signed-cleared.exe'
check "clear signed: exit $code: $out" [ "$code" = 0 ]
check "clear signed: gives back the signed file" cmp -s "$C/pt/signed.exe" "$C/pt/signed-cleared.exe"
cp "$C/pt/signed-stamped.exe" "$C/pt/out/setup.exe"
pt show 'C:\pt\out'
check "show signed: exit $code: $out" [ "$code" = 0 ] && has "signed; stamp in the signature: $asked"

# Stamped, then signed: the stamp is out of the window; show warns, assemble refuses.
RUN_IN="$C/pt" pt stamp setup.exe stamped.exe vst.tag
rm -f "$C/pt/late.exe" && sign "$C/pt/stamped.exe" "$C/pt/late.exe"
cp "$C/pt/late.exe" "$C/pt/out/setup.exe"
pt show 'C:\pt\out'
check "show stamped then signed: exit $code (want 1): $out" [ "$code" = 1 ] && has 'warning: setup.exe: it was stamped before it was signed'
pt assemble --installer 'C:\pt\in' --setup 'C:\pt\late.exe' --unzip 'C:\pt\setup.exe' \
    --out 'C:\pt\never' --tag vst.tag
check "assemble stamped then signed: exit $code (want 3): $out" [ "$code" = 3 ] && has 'C:\pt\late.exe: it was stamped before it was signed'
check "assemble stamped then signed: nothing written" [ ! -e "$C/pt/never" ]

# A certificate table cut short is refused, and nothing is written.
head -c -100 "$C/pt/signed.exe" >"$C/pt/cut.exe"
pt stamp 'C:\pt\cut.exe' 'C:\pt\cut-stamped.exe' vst.tag
check "stamp cut signature: exit $code (want 3): $out" [ "$code" = 3 ] && has 'points outside the file'
check "stamp cut signature: nothing written" [ ! -e "$C/pt/cut-stamped.exe" ]

# The same server all along: no pkgtool.exe above ran on a server or services it started itself.
check "one wineserver for the whole run (pid $WINE_SERVER_PID, now '$(wine_server_pid)')" \
    [ "$(wine_server_pid)" = "$WINE_SERVER_PID" ]

wine_test_end
