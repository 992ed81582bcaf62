"""Runs one end-to-end suite under Wine: python3 run.py --build <win64 build dir> <suite>.
Each suite_<name>.py holds test_* functions taking the bench; a failed assert fails that test
only. Prints one line a test and a closing 'N passed, N failed'. Exits 77 (skipped) when the
suite cannot run here, saying why: the 32-bit build where this kernel runs no 32-bit programs."""
import argparse
import importlib
import os
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench import Bench, Skip  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("suite")
    parser.add_argument("-k", default="", help="run only tests whose name contains this")
    args = parser.parse_args()
    suite = importlib.import_module("suite_" + args.suite)
    tests = [(name, fn) for name, fn in vars(suite).items()
             if name.startswith("test_") and callable(fn) and args.k in name]
    bench = Bench(args.build)
    passed = failed = 0
    try:
        try:
            bench.start()
        except Skip as why:
            print(f"SKIPPED: {why}")
            return 77
        for name, fn in tests:
            began = time.time()
            try:
                fn(bench)
                passed += 1
                print(f"PASS {name} ({time.time() - began:.1f}s)", flush=True)
            except AssertionError as error:
                failed += 1
                print(f"FAIL {name}: {error}", flush=True)
            except Exception:
                failed += 1
                print(f"FAIL {name}: error\n{traceback.format_exc()}", flush=True)
    finally:
        bench.stop()
    print(f"{passed} passed, {failed} failed")
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main())
