"""Stands in for apt-get in the test of scripts/setup-deps.sh (setup_deps_test.py), scripted by the
case's scenario (FAKE_STATE/scenario.json). Every call is appended to FAKE_STATE/calls.jsonl with
its time; the packages still missing are in FAKE_STATE/missing, one a line (the fake dpkg-query
reads it, and a real install takes its packages out).

Scenario keys:
  update    exit codes of `apt-get update`, one a call, the last one repeated
  install   rules for `apt-get install`, the first that matches answers: {"sim": bool, "target":
            "<release>" or "" (no -t), "has": [...], "lacks": [...], "rc": int, "out": text};
            a key left out matches anything. Without a match a simulation plans an "Inst" line a
            package and a real install installs them.
(The test's own keys "foreign" and "unknown" are for its fake dpkg and apt-cache.)"""
import json
import os
import sys
import time

STATE = os.environ["FAKE_STATE"]


def path(name):
    return os.path.join(STATE, name)


def scenario():
    with open(path("scenario.json")) as f:
        return json.load(f)


def lines(name):
    if not os.path.exists(path(name)):
        return []
    with open(path(name)) as f:
        return [line for line in f.read().split("\n") if line]


def write_lines(name, items):
    with open(path(name), "w") as f:
        f.write("".join(item + "\n" for item in items))


def count(name):
    seen = int(open(path(name)).read()) if os.path.exists(path(name)) else 0
    with open(path(name), "w") as f:
        f.write(str(seen + 1))
    return seen


def matches(rule, sim, target, packages):
    return (rule.get("sim", sim) == sim and rule.get("target", target) == target and
            all(p in packages for p in rule.get("has", [])) and
            not any(p in packages for p in rule.get("lacks", [])))


def apt_get(args):
    command = next((a for a in args if not a.startswith("-")), None)
    if command == "update":
        codes = scenario().get("update", [0])
        code = codes[min(count("updates"), len(codes) - 1)]
        if code:
            print("E: Failed to fetch .../binary-i386/Packages.xz  File has unexpected size "
                  "(374820 != 376004). Mirror sync in progress?", file=sys.stderr)
        return code
    if command != "install":
        print(f"fake apt-get: not scripted: {args}", file=sys.stderr)
        return 99
    rest = args[args.index("install") + 1:]
    sim, target, packages, i = False, "", [], 0
    while i < len(rest):
        if rest[i] == "-s":
            sim = True
        elif rest[i] == "-t":
            i += 1
            target = rest[i]
        elif not rest[i].startswith("-"):
            packages.append(rest[i])
        i += 1
    for rule in scenario().get("install", []):
        if matches(rule, sim, target, packages):
            sys.stdout.write(rule.get("out", ""))
            if rule.get("rc", 0) == 0 and not sim:
                break
            return rule.get("rc", 0)
    if sim:
        for p in packages:
            print(f"Inst {p} (1.0 Debian:12/stable [{p.partition(':')[2] or 'amd64'}])")
        return 0
    write_lines("missing", [p for p in lines("missing") if p not in packages])
    return 0


def main():
    name, args = sys.argv[1], sys.argv[2:]
    with open(path("calls.jsonl"), "a") as log:
        log.write(json.dumps({"cmd": name, "args": args, "at": time.monotonic()}) + "\n")
    return apt_get(args)


if __name__ == "__main__":
    sys.exit(main())
