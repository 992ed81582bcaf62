#!/usr/bin/env bash
# Sets up, builds every configuration and runs every test: native unit tests (also under
# AddressSanitizer and UndefinedBehaviorSanitizer), each fuzz target briefly on its seed corpus, the
# static check of the shipped 32-bit setup.exe, and the end-to-end tests of the 64-bit build under
# Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
jobs=$(nproc)
for preset in host asan fuzz win32 win64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$jobs"
done
status=0
for preset in host asan fuzz win32 win64; do
  echo "== tests: $preset"
  ctest --preset "$preset" || status=1
done
exit $status
