#!/usr/bin/env bash
# Benchmarks, not tests: builds both Windows builds, then prints a table of
# ratios measured in this one run for each (size, silent run against the floor and a batch file,
# tree removal against rmdir, stamp lookup on a 100 MB file against a 16 KB one). See scripts/bench.py.
# Usage: bash scripts/bench.sh [--rounds N]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
for preset in win32 win64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$(nproc)" >/dev/null
done
exec python3 scripts/bench.py "$@"
