"""Runs end-to-end suites under Wine: python3 run.py --build <build dir> <suite> [<suite>...].
Each suite_<name>.py holds test_* functions taking the harness; a failed assert fails that test
only. The suites named share one harness (one display, one warm prefix, Wine's services and desktop
started once). Prints one line a test and a closing 'N passed, N failed' a suite. Exits 77
(skipped) when the suites cannot run here, saying why: the 32-bit build where this kernel runs no
32-bit programs."""
import argparse
import importlib
import os
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Harness, Skip  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--root", help="where the prefix and drives go (default <build>/e2e)")
    parser.add_argument("suites", nargs="+")
    parser.add_argument("-k", default="", help="run only tests whose name contains this")
    args = parser.parse_args()
    suites = [importlib.import_module("suite_" + name) for name in args.suites]
    harness = Harness(args.build, root=args.root)
    passed = failed = 0
    began = time.time()
    try:
        try:
            harness.start()
        except Skip as why:
            print(f"SKIPPED: {why}")
            return 77
        print(f"harness up in {time.time() - began:.1f}s ({harness.prefix})", flush=True)
        for name, suite in zip(args.suites, suites):
            tests = [(test, fn) for test, fn in vars(suite).items()
                     if test.startswith("test_") and callable(fn) and args.k in test]
            suite_began, suite_failed = time.time(), failed
            for test, fn in tests:
                test_began = time.time()
                try:
                    fn(harness)
                    passed += 1
                    print(f"PASS {test} ({time.time() - test_began:.1f}s)", flush=True)
                except AssertionError as error:
                    failed += 1
                    print(f"FAIL {test}: {error}", flush=True)
                except Exception:
                    failed += 1
                    print(f"FAIL {test}: error\n{traceback.format_exc()}", flush=True)
            print(f"== {name}: {len(tests)} tests, {failed - suite_failed} failed, "
                  f"{time.time() - suite_began:.1f}s", flush=True)
    finally:
        harness.stop()
    print(f"{passed} passed, {failed} failed ({time.time() - began:.1f}s)")
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main())
