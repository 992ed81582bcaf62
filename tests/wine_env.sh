# What the tools' Wine tests (tools/*/tests/wine_test.sh) share, sourced at their top, before
# anything else runs:
#   source "$HERE/../../../tests/wine_env.sh"  # runs the script again under setarch -R
#   wine_env_check <32|64> <program>            # Wine is there; exit 77 where 32-bit cannot run
#   wine_env_start <work folder>                # private prefix, its own wineserver, services up
#   check <what> <command...>                   # one check: counted, "FAIL: <what>" when it fails
#   wine_test_end                               # prints the counts; the script's last command
# wine_env_start sets WINEPREFIX (<work folder>/prefix) and WINE_SERVER_PID, and stops that
# server, and with it every process of the prefix, when the script ends (a script with more to
# do at its end sets its own EXIT trap and calls wine_env_stop from it).

# Everything below runs with the kernel's address randomisation off (every process inherits it):
# this Wine has no preloader, and a randomly placed loader heap that covers 0x7ffe0000 (Windows'
# shared user data) ends a Wine process with status 1 before the program runs (see
# tests/e2e/wine_prefix.py, WINE_START); err+virtual makes Wine say so.
if [ -z "${WINE_TEST_NO_ASLR:-}" ]; then
    WINE_TEST_NO_ASLR=1 exec setarch -R bash "$0" "$@"
fi
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver
WINE_ENV_REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# wine_env_check <32|64> <program>: fails (exit 1) when Wine is missing; for a 32-bit program,
# skips the test (exit 77, saying why) where this kernel cannot run 32-bit x86 code, and fails
# where it can but 32-bit Wine is missing.
wine_env_check() {
    local bits=$1 program=$2
    if [ ! -x "$WINE" ] || [ ! -x "$WINESERVER" ]; then
        echo "FAIL: Wine is missing ($WINE, $WINESERVER): install wine64 (scripts/setup-deps.sh)"
        exit 1
    fi
    [ "$bits" = 32 ] || return 0
    # WINE_TEST_32BIT_PROBE replaces the probe, to prove the skip path on a machine that runs
    # 32-bit code.
    local probe=${WINE_TEST_32BIT_PROBE:-"bash $WINE_ENV_REPO/scripts/can-run-32bit.sh"}
    if ! $probe; then
        echo "SKIP: this kernel does not run 32-bit x86 programs ($probe failed): the i686" \
             "$program cannot run under WOW64 here"
        exit 77
    fi
    if [ ! -x /usr/lib/wine/wine ]; then
        echo "FAIL: the kernel runs 32-bit programs but 32-bit Wine is missing" \
             "(/usr/lib/wine/wine): install wine32:i386 (scripts/setup-deps.sh)"
        exit 1
    fi
}

# The wineserver of this prefix, found by its environment (other prefixes have servers too).
wine_server_pid() {
    local p
    for p in $(pgrep -u "$(id -u)" -x wineserver64) $(pgrep -u "$(id -u)" -x wineserver); do
        if tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
            echo "$p"
            return
        fi
    done
}

wine_env_stop() {
    "$WINESERVER" -k 2>/dev/null
}

# wine_env_start <work folder>: the prefix <work folder>/prefix, a fresh one a copy of the
# template the Wine tests share (CMake says where it is; one made before 32-bit Wine was installed
# is made again), with a persistent wineserver of its own and Wine's services started.
wine_env_start() {
    export WINEPREFIX="$1/prefix" WINEDEBUG=-all,err+virtual
    local need32=
    [ -x /usr/lib/wine/wine ] && need32=--need-32bit
    python3 "$WINE_ENV_REPO/tests/e2e/wine_prefix.py" "${SETUP_WINE_TEMPLATE:-$1/template}" \
        "$WINEPREFIX" $need32 || exit 1
    # One persistent wineserver for the whole run, started before anything else uses the prefix.
    # A server that a Wine program starts is not persistent ("wineserver -p" then finds it running
    # and exits 2): in a fresh prefix it would shut down, and Wine's services with it, after any
    # pause of 3 s, and the next program would start a new server and services that inherit its
    # output pipe and hold it open (measured: a "pkgtool --version" then took 6.8 s instead of
    # 0.1 s).
    mkdir -p "$WINEPREFIX"
    if ! "$WINESERVER" -p; then
        # A server of this prefix is running, left by an earlier run that did not end: stop it.
        "$WINESERVER" -k 2>/dev/null
        timeout 30 "$WINESERVER" -w
        "$WINESERVER" -p || { echo "FAIL: cannot start a persistent wineserver for $WINEPREFIX"; exit 1; }
    fi
    trap wine_env_stop EXIT
    WINE_SERVER_PID=$(wine_server_pid)
    [ -n "$WINE_SERVER_PID" ] || { echo "FAIL: no wineserver for $WINEPREFIX after wineserver -p"; exit 1; }
    # Start Wine's own services now, with their output going nowhere: started later by a test run,
    # they would hold its output pipe open and keep the run from ending.
    "$WINE" wineboot >/dev/null 2>&1 </dev/null
}

passed=0 failed=0
check() { # check <what> <command...>
    local what=$1
    shift
    if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $what"; fi
}

wine_test_end() {
    echo "$passed passed, $failed failed"
    [ "$failed" = 0 ]
}
