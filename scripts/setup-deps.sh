#!/usr/bin/env bash
# Installs what the build and the tests need, from Debian's packages, when it is missing. Where the
# kernel runs 32-bit x86 programs, it also adds Debian's 32-bit Wine so that the shipped i686
# programs run under WOW64; scripts/can-run-32bit.sh tells. With --pictures it also adds ImageMagick,
# which only scripts/screenshots.py needs: the builds and the tests do without it.
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
updated=0
install() {
  echo "setup-deps: installing $*"
  if [ $updated -eq 0 ]; then
    $SUDO apt-get update -qq
    updated=1
  fi
  $SUDO apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}

need=()
for p in cmake make g++ clang libclang-rt-14-dev googletest libgtest-dev zlib1g-dev zip unzip \
         binutils g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 \
         libz-mingw-w64-dev wine64 xvfb xauth python3 x11-utils osslsigncode openssl strace \
         $([ "${1:-}" = --pictures ] && echo imagemagick); do
  have_pkg "$p" || need+=("$p")
done
[ ${#need[@]} -eq 0 ] || install "${need[@]}"

if bash scripts/can-run-32bit.sh; then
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
