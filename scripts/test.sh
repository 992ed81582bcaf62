#!/usr/bin/env bash
# Sets up, builds every configuration and runs every test: native unit tests (also under
# AddressSanitizer and UndefinedBehaviorSanitizer), each fuzz target briefly on its seed corpus, the
# static check of the shipped 32-bit programs, and the end-to-end suites under Wine on both Windows
# builds: the shipped 32-bit programs under WOW64 (reported as skipped, with the reason, where this
# kernel cannot run 32-bit programs) and their 64-bit twin.
#
# To be quick on two cores it overlaps what does not compete: the five configurations are made at
# once, and each Windows build's tests (mostly waiting on Wine, each build with its own prefix and
# display) run in the background from the moment it is built, while the other builds compile and
# the native tests run.
# Every step's time is printed at the end; a failed step fails the command.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
logs=build/test-logs
began=$SECONDS
declare -a summary=()
step() { # step <name> <command...>: runs it, records its time and result
    local name=$1 start=$SECONDS rc=0
    shift
    "$@" || rc=$?
    summary+=("$(printf '%-28s %4ss  %s' "$name" $((SECONDS - start)) "$([ $rc -eq 0 ] && echo ok || echo "FAILED ($rc)")")")
    return $rc
}

step setup-deps bash scripts/setup-deps.sh
mkdir -p "$logs"
configure_all() {
    local pids=() p rc=0
    for p in host asan fuzz win32 win64; do
        cmake --preset "$p" >"$logs/configure-$p.log" 2>&1 &
        pids+=($!)
    done
    for p in "${pids[@]}"; do wait "$p" || rc=1; done
    [ $rc -eq 0 ] || cat "$logs"/configure-*.log
    return $rc
}
step configure configure_all
status=0
wine_tests() { # wine_tests <preset>: that build's ctest, output kept for the end
    local start=$SECONDS rc=0
    # All at once: they mostly wait on Wine, and every one of them (the three groups of end-to-end
    # suites, the tools' Wine tests, the release bundle) has a prefix and a display of its own.
    ctest --preset "$1" -j8 >"$logs/ctest-$1.log" 2>&1 || rc=$?
    echo "$((SECONDS - start)) $rc" >"$logs/ctest-$1.done"
}
rm -f "$logs"/ctest-win*.done
# The host's pkgtool first: the Windows builds' tests use it. Each Windows build's tests start as
# soon as it is built: they are the longest step, mostly waiting on Wine; the rest of host after.
step "build host pkgtool" cmake --build --preset host -j"$jobs" --target pkgtool
step "build win64" cmake --build --preset win64 -j"$jobs"
wine_tests win64 &
wine64_pid=$!
step "build win32" cmake --build --preset win32 -j"$jobs"
wine_tests win32 &
wine32_pid=$!
step "build host" cmake --build --preset host -j"$jobs" || status=1

step "build asan" cmake --build --preset asan -j"$jobs" || status=1
step "build fuzz" cmake --build --preset fuzz -j"$jobs" || status=1
for preset in host asan fuzz; do
    echo "== tests: $preset"
    step "tests $preset" ctest --preset "$preset" -j"$jobs" || status=1
done
wait "$wine64_pid" "$wine32_pid" || true
for preset in win32 win64; do
    echo "== tests: $preset"
    cat "$logs/ctest-$preset.log"
    read -r took rc <"$logs/ctest-$preset.done" || { took=?; rc=1; }
    summary+=("$(printf '%-28s %4ss  %s' "tests $preset (background)" "$took" "$([ "$rc" -eq 0 ] && echo ok || echo "FAILED ($rc)")")")
    [ "$rc" -eq 0 ] || status=1
done
echo "== times (wall clock; the Windows builds' tests ran beside the later steps)"
printf '  %s\n' "${summary[@]}"
echo "  whole command: $((SECONDS - began))s, $([ $status -eq 0 ] && echo "every test passed or was skipped with its reason" || echo FAILED)"
exit $status
