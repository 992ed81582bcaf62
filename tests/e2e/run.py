"""Runs one end-to-end suite under Wine: python3 run.py --build <win64 build dir> <suite>.
Each suite_<name>.py holds test_* functions taking the bench; a failed assert fails that test
only. Prints one line a test and a closing 'N passed, N failed'."""
import argparse
import importlib
import os
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench import Bench  # noqa: E402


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
        bench.start()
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
