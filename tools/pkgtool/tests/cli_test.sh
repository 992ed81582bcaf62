#!/usr/bin/env bash
# Runs the built pkgtool as a packager would, on a real program built by MinGW: exit codes,
# stamping and clearing, a whole assemble checked with Debian's unzip, and show.
# Usage: cli_test.sh <pkgtool> <program.exe>
set -u
here=$(cd "$(dirname "$0")" && pwd)
tool=$1
program=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failed=0

# expect <exit code> <text the output holds> <pkgtool arguments>...
expect() {
    local want=$1 text=$2
    shift 2
    local out got
    out=$("$tool" "$@" 2>&1)
    got=$?
    if [ "$got" -ne "$want" ] || [[ "$out" != *"$text"* ]]; then
        echo "FAIL: pkgtool $* exited $got (want $want), output lacks \"$text\":"
        echo "$out"
        failed=1
    fi
}

# The version comes from the top-level project() line, read here on its own.
version=$(sed -n 's/^project(quorvalent VERSION \([0-9.]*\) .*/\1/p' "$here/../../../CMakeLists.txt")
[ -n "$version" ] || { echo "FAIL: no version in the top-level CMakeLists.txt"; failed=1; }
out=$("$tool" --version)
[ "$out" = "pkgtool $version" ] || { echo "FAIL: --version printed \"$out\", want \"pkgtool $version\""; failed=1; }
expect 0 "Exit codes:" --help
expect 0 "pkgtool stamp --clear" help stamp
expect 2 "Usage:"
expect 2 "unknown command \"nonsense\"" nonsense

cp "$program" setup.exe
expect 0 "stamped vst.tag (9 bytes" stamp setup.exe stamped.exe vst.tag
expect 0 "replaced the 9 bytes" stamp stamped.exe restamped.exe msi.tag wxp.tag
tail -c 18 restamped.exe | cmp -s - <(printf 'msi.tag\r\nwxp.tag\r\n') ||
    { echo "FAIL: restamped.exe does not end with exactly the new stamp"; failed=1; }
expect 0 "no stamp" stamp --clear restamped.exe cleared.exe
# A program fresh from the linker has nothing after its image: clearing gives it back unchanged.
cmp -s "$program" cleared.exe || { echo "FAIL: cleared.exe differs from the program"; failed=1; }

mkdir -p installer/docs
cp "$program" installer/SETUP.EXE
echo "read me" >installer/docs/readme.txt
expect 0 "runs: SETUP.EXE -s -SMS" assemble --installer installer --setup setup.exe \
    --unzip "$program" --out pkg --tag vst.tag --tag-file nt4.tag
unzip -tq pkg/package.zip >/dev/null || { echo "FAIL: unzip -t pkg/package.zip"; failed=1; }
expect 3 "is not empty" assemble --installer installer --setup setup.exe --unzip "$program" \
    --out pkg
expect 0 "  vst.tag   stamped in setup.exe" show pkg
rm pkg/unzip.exe
expect 1 "warning: unzip.exe is missing" show pkg

# Every way out says why: a read that runs out of memory (64 MiB file, 40 MB of address space
# more than the tool needs to start) ends with exit 5 and a message, nothing written. Left out
# under AddressSanitizer, which reserves far more address space than any such limit.
if ! nm -C "$tool" 2>/dev/null | grep -q __asan_init; then
    head -c $((60 << 20)) /dev/zero >big.exe
    out=$(ulimit -v $((40 * 1024)) && "$tool" stamp big.exe big-out.exe vst.tag 2>&1)
    got=$?
    if [ "$got" -ne 5 ] || [ "$out" != "pkgtool: out of memory" ] || [ -e big-out.exe ]; then
        echo "FAIL: stamp under a memory limit exited $got (want 5), printed \"$out\""
        failed=1
    fi
fi
# A report that cannot be written (a full disk as standard output) is an error, with a word.
out=$("$tool" help 2>&1 >/dev/full)
got=$?
[ "$got" -eq 4 ] && [ "$out" = "pkgtool: cannot write to the standard output" ] ||
    { echo "FAIL: help into /dev/full exited $got (want 4), printed \"$out\""; failed=1; }
expect 0 "  exitcode.tag " help

[ "$failed" -eq 0 ] && echo "cli_test: all passed"
exit "$failed"
