#!/usr/bin/env bash
# Sets up, builds every configuration and runs every test: native unit tests (also under
# AddressSanitizer and UndefinedBehaviorSanitizer), each fuzz target briefly on its seed corpus, the
# static check of the shipped 32-bit programs, and the end-to-end suites under Wine on both Windows
# builds: the shipped 32-bit programs under WOW64 (reported as skipped, with the reason, where this
# kernel cannot run 32-bit programs) and their 64-bit twin.
#
# To be quick on two cores it overlaps what does not compete: the five configurations are made at
# once, and each build's tests run in the background from the moment it is built, while the later
# builds compile and the other builds' tests run (the Windows builds' tests mostly wait on Wine,
# each with a prefix and a display of its own; the native ones on the disk).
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
tests_in_background() { # tests_in_background <preset> <jobs>: that build's ctest, output kept
    local start=$SECONDS rc=0 niceness=0
    # The Windows builds' tests are the longest and their waits have bounds: they get the cores
    # first. The host and sanitizer builds' tests, bounded by work and not by time, take what is
    # left. The fuzz smoke runs are bounded by time, so they keep their share.
    case $1 in host | asan) niceness=10 ;; esac
    nice -n "$niceness" ctest --preset "$1" -j"$2" >"$logs/ctest-$1.log" 2>&1 || rc=$?
    echo "$((SECONDS - start)) $rc" >"$logs/ctest-$1.done"
}
pids=()
build_then_test() { # build_then_test <preset> <ctest jobs>: its tests start once it is built
    rm -f "$logs/ctest-$1.done" "$logs/ctest-$1.log"
    if step "build $1" cmake --build --preset "$1" -j"$jobs"; then
        tests_in_background "$1" "$2" &
        pids+=($!)
    else
        status=1
        echo "its build failed: no test was run" >"$logs/ctest-$1.log"
        echo "0 build" >"$logs/ctest-$1.done"
    fi
}
# The host's pkgtool first: the Windows builds' tests use it. Each build's tests start as soon as it
# is built, beside the later builds. The Windows builds come first: theirs are the longest tests,
# mostly waiting on Wine, so all of a build's run at once (the three groups of end-to-end suites,
# the tools' Wine tests and the release bundle each have a prefix and a display of their own).
step "build host pkgtool" cmake --build --preset host -j"$jobs" --target pkgtool || status=1
build_then_test win64 8
build_then_test win32 8
build_then_test host "$jobs"
build_then_test asan "$jobs"
build_then_test fuzz "$jobs"
wait "${pids[@]}" || true
for preset in host asan fuzz win32 win64; do
    echo "== tests: $preset"
    cat "$logs/ctest-$preset.log"
    read -r took rc <"$logs/ctest-$preset.done" || { took=?; rc=1; }
    summary+=("$(printf '%-28s %4ss  %s' "tests $preset" "$took" "$([ "$rc" = 0 ] && echo ok || echo "FAILED ($rc)")")")
    [ "$rc" = 0 ] || status=1
done
echo "== times (wall clock; each build's tests ran beside the later builds and the other tests)"
printf '  %s\n' "${summary[@]}"
echo "  whole command: $((SECONDS - began))s, $([ $status -eq 0 ] && echo "every test passed or was skipped with its reason" || echo FAILED)"
exit $status
