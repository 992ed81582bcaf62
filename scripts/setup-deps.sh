#!/usr/bin/env bash
# Installs what the build and the tests need, from Debian's packages, when it is missing. Where the
# kernel runs 32-bit x86 programs, it also adds Debian's 32-bit Wine so that the shipped i686
# programs run under WOW64; scripts/can-run-32bit.sh tells. With --pictures it also adds ImageMagick,
# which only scripts/screenshots.py needs: the builds and the tests do without it.
#
# A registry in a passing bad state (a mirror sync) does not stop it by itself:
# - `apt-get update` is tried up to 4 times, 8 s apart; an index that still cannot be had is
#   reported and the script goes on with the index it has: only an install that fails stops it.
# - Every install is simulated first (`apt-get install -s`); a plan that would remove a package is
#   never carried out, and the real install runs with --no-remove as well.
# - Packages that cannot be resolved as they come (multiarch: an i386 library and its amd64 twin
#   offered at different versions by different indexes) are tried once more as a consistent set:
#   the release as target (`-t <VERSION_CODENAME>`), and in one call every package that must share
#   a version with its other-architecture twin: wine64 beside wine32:i386, and each package apt
#   names in its unmet dependencies, for both architectures.
# - When it gives up it says which packages and why, exits non-zero, and names the command to run
#   again. Nothing is removed on any path.
#
# Settings from the environment, for the test of this script (tests/setup/setup_deps_test.py):
#   SETUP_DEPS_RETRY_SECONDS  seconds between two tries of `apt-get update` (default 8)
#   SETUP_DEPS_32BIT_PROBE    the command that tells whether this kernel runs 32-bit programs
#                             (default: bash scripts/can-run-32bit.sh)
#   SETUP_DEPS_OS_RELEASE     the os-release file that names the release (default /etc/os-release)
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
UPDATE_TRIES=4
RETRY_SECONDS=${SETUP_DEPS_RETRY_SECONDS:-8}
PROBE_32BIT=${SETUP_DEPS_32BIT_PROBE:-bash scripts/can-run-32bit.sh}
OS_RELEASE=${SETUP_DEPS_OS_RELEASE:-/etc/os-release}
AGAIN="bash scripts/setup-deps.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

say() { echo "setup-deps: $*"; }
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

updated=0
update_index() { # tries `apt-get update` a few times; an index still missing is not fatal here
  local try rc
  for ((try = 1; ; try++)); do
    rc=0
    $SUDO apt-get update -qq || rc=$?
    if [ $rc -eq 0 ]; then
      [ "$try" -eq 1 ] || say "apt-get update worked on try $try"
      return 0
    fi
    if [ "$try" -ge $UPDATE_TRIES ]; then
      say "apt-get update failed $UPDATE_TRIES times (last exit $rc): going on with the package" \
          "index as it is; the installs below fail if it cannot serve them"
      return 0
    fi
    say "apt-get update failed (exit $rc, try $try of $UPDATE_TRIES): trying again in ${RETRY_SECONDS}s"
    sleep "$RETRY_SECONDS"
  done
}

release_codename() { # the release's code name, from os-release (empty when it names none)
  [ -r "$OS_RELEASE" ] || return 0
  # shellcheck source=/dev/null
  (. "$OS_RELEASE" && echo "${VERSION_CODENAME:-}")
}

# The package names apt gives in its unmet dependencies, one a line, without architecture:
#   " wine32:i386 : Depends: libwine:i386 (= 8.0) but it is not going to be installed"
#   "               Breaks: libssl3 (!= 3.0.11-1) but 3.0.12-1 is to be installed"
unmet_names() { # unmet_names <apt output file>
  sed -n -E \
    -e 's/^ ([a-z0-9][a-z0-9+.-]+)(:[a-z0-9]+)? : (Pre)?Depends: ([a-z0-9][a-z0-9+.-]+).*/\1\n\4/p' \
    -e 's/^ ([a-z0-9][a-z0-9+.-]+)(:[a-z0-9]+)? : (Breaks|Conflicts): ([a-z0-9][a-z0-9+.-]+).*/\1\n\4/p' \
    -e 's/^ +((Pre)?Depends|Breaks|Conflicts): ([a-z0-9][a-z0-9+.-]+).*/\3/p' "$1" |
    sed -E 's/:[a-z0-9]+$//' | sort -u
}

# Prints apt's reasons from its output: the unmet dependencies and the E: lines.
reasons() { grep -E '^ [^ ].* : |^ +((Pre)?Depends|Breaks|Conflicts): |^E: ' "$1" | sed 's/^/    /' || true; }

# attempt <out file> <apt-get options...> -- <packages...>: simulates the install, then carries it
# out when the plan installs without removing anything. Returns 0 when installed, 1 when apt could
# not resolve it (its output in <out file>), 2 when the plan would remove packages (refused), 3 when
# the install itself failed.
attempt() {
  local out=$1 opts=() pkgs=() rc=0
  shift
  while [ "$1" != -- ]; do opts+=("$1"); shift; done
  shift
  pkgs=("$@")
  $SUDO apt-get install -s --no-install-recommends "${opts[@]}" "${pkgs[@]}" >"$out" 2>&1 || rc=$?
  [ $rc -eq 0 ] || return 1
  if grep -q '^Remv ' "$out"; then
    say "refused: installing ${pkgs[*]}${opts[*]:+ (${opts[*]})} would remove" \
        "$(sed -n 's/^Remv \([^ ]*\).*/\1/p' "$out" | tr '\n' ' ')- nothing is removed"
    return 2
  fi
  $SUDO apt-get install -y -qq --no-install-recommends --no-remove "${opts[@]}" "${pkgs[@]}" \
    >"$out" 2>&1 || rc=$?
  [ $rc -eq 0 ] && return 0
  say "apt-get install ${opts[*]:+${opts[*]} }${pkgs[*]} failed (exit $rc):"
  tail -n 15 "$out" | sed 's/^/    /'
  return 3
}

give_up() { # give_up <packages> <why...>
  local what=$1
  shift
  say "could not install $what: $*. Nothing was removed. When the package registry answers again," \
      "run: $AGAIN"
  exit 1
}

group=()
add_to_group() { local p; for p in "$@"; do [[ " ${group[*]} " == *" $p "* ]] || group+=("$p"); done; }
# add_twins <name>: adds the package for the native architecture and, when i386 is on, for i386,
# each one that apt knows; nothing when the set holds the name already (for any architecture).
add_twins() {
  local arch
  [[ " ${group[*]} " != *" $1 "* && " ${group[*]} " != *" $1:"* ]] || return 0
  if [[ " $(dpkg --print-foreign-architectures | tr '\n' ' ') " == *" i386 "* ]]; then
    for arch in i386 "$(dpkg --print-architecture)"; do
      if apt-cache show --no-all-versions "$1:$arch" >/dev/null 2>&1; then add_to_group "$1:$arch"; fi
    done
  elif apt-cache show --no-all-versions "$1" >/dev/null 2>&1; then
    add_to_group "$1"
  fi
}

install() { # install <packages...>: installs them, as they come or as a consistent set
  local pkgs=("$@") rc=0 codename name round size
  say "installing ${pkgs[*]}"
  if [ $updated -eq 0 ]; then
    update_index
    updated=1
  fi
  attempt "$work/apt.out" -- "${pkgs[@]}" || rc=$?
  case $rc in
    0) return 0 ;;
    3) give_up "${pkgs[*]}" "the install failed (see apt's lines above)" ;;
    1) say "apt-get cannot resolve ${pkgs[*]} as they come:"; reasons "$work/apt.out" ;;
  esac
  codename=$(release_codename)
  [ -n "$codename" ] ||
    give_up "${pkgs[*]}" "they cannot be installed as they come, and $OS_RELEASE names no" \
            "VERSION_CODENAME to take as the target release"
  # The consistent set: each package that must share its version with its other-architecture twin
  # comes with that twin, in one call.
  group=("${pkgs[@]}")
  if [[ " ${pkgs[*]} " == *" wine32:i386 "* ]]; then
    add_to_group wine64
    add_twins libgstreamer-plugins-base1.0-0 # measured: named by apt during a mirror sync
  fi
  for round in 1 2 3; do
    size=${#group[@]}
    if [ $rc -eq 1 ]; then
      for name in $(unmet_names "$work/apt.out"); do add_twins "$name"; done
    fi
    # A later round is worth it only when apt named a package the set did not hold yet.
    [ "$round" -eq 1 ] || [ ${#group[@]} -gt "$size" ] || break
    say "trying the consistent set with $codename as target release: ${group[*]}"
    rc=0
    attempt "$work/apt.out" -t "$codename" -- "${group[@]}" || rc=$?
    case $rc in
      0) return 0 ;;
      2) give_up "${pkgs[*]}" "every plan apt found would remove packages (see above)" ;;
      3) give_up "${group[*]}" "the install failed (see apt's lines above)" ;;
    esac
    say "apt-get cannot resolve that set either:"
    reasons "$work/apt.out"
  done
  give_up "${pkgs[*]}" "apt-get cannot resolve them, as they come nor as a consistent set with" \
          "$codename as target release (its reasons above)"
}

need=()
for p in cmake make g++ clang libclang-rt-14-dev googletest libgtest-dev zlib1g-dev zip unzip \
         binutils g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 \
         libz-mingw-w64-dev wine64 xvfb xauth python3 x11-utils osslsigncode openssl strace \
         $([ "${1:-}" = --pictures ] && echo imagemagick); do
  have_pkg "$p" || need+=("$p")
done
[ ${#need[@]} -eq 0 ] || install "${need[@]}"

if $PROBE_32BIT; then
  if ! have_pkg wine32:i386; then
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
      $SUDO dpkg --add-architecture i386
      updated=0
    fi
    install wine32:i386
  fi
else
  echo "setup-deps: this kernel does not run 32-bit x86 programs: wine32 is not installed, and" \
       "the tests of the shipped 32-bit programs under Wine will be reported as skipped"
fi
