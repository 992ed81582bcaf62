#!/usr/bin/env bash
# Sets up and builds everything: the 32-bit programs users get, their 64-bit twin,
# the native tools; then checks the shipped programs statically. The three configurations are
# made at once (cmake's configure step runs on one core); each build then uses every core.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
jobs=$(nproc)
pids=()
for preset in win32 win64 host; do
  cmake --preset "$preset" >/dev/null &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
for preset in win32 win64 host; do
  cmake --build --preset "$preset" -j"$jobs"
done
python3 tests/artifact_check.py build/win32/setup.exe i686-w64-mingw32-objdump \
  build/win32/tools/unzip/unzip.exe tests/nt4_imports.txt
