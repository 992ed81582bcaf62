#!/usr/bin/env bash
# The whole product at work: installs what is missing, builds everything (scripts/build.sh), then
# assembles a package around a small demo installer with pkgtool, runs it under Wine silently and
# interactively, and prints what happened: the boxes shown, the commands started, the exit code
# and the work folder afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
python3 tests/e2e/demo.py --repo "$PWD"
