#!/usr/bin/env bash
# Builds the release a packager downloads: dist/<name>-<version>-win32.zip, holding one folder of
# the same name with the shipped 32-bit setup.exe, unzip.exe and pkgtool.exe and README.txt.
#
# README.txt is made here, with CR LF line ends: the header docs/release-README.txt, then every
# stretch of README.md between the lines "<!-- release README.txt: from here -->" and
# "<!-- release README.txt: to here -->" (its first paragraph and its section for packagers and
# administrators), made into plain text. So the packaging facts are written in README.md only.
#
# The version is the CMake project version, as the host build's `pkgtool --version` prints it;
# the name is the CMake project name with "-setup". The zip is reproducible from the same
# programs: entries in sorted order, every one dated with the last commit's time (or
# SOURCE_DATE_EPOCH when set), fixed permissions, no extra fields.
#
# Usage: bash scripts/release.sh [--no-build] [--win32 DIR] [--host DIR] [--dist DIR]
#        bash scripts/release.sh --readme FILE
#   --no-build   package what is built already (no setup-deps, no build)
#   --win32 DIR  the win32 build to package (default build/win32; with --no-build only)
#   --host DIR   the host build whose pkgtool gives the version (default build/host; idem)
#   --dist DIR   where the zip goes (default dist)
#   --readme FILE  only write README.txt's text to FILE (LF line ends, @NAME@ and @VERSION@ not
#                filled in) and exit; nothing is built or packaged
# Prints the zip's path as its last line.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

build=1 win32=build/win32 host=build/host dist=dist readme_only=
usage() { sed -n '/^# Usage:/,/^# Prints/s/^# \{0,1\}//p' "$0" >&2; exit 2; }
while [ $# -gt 0 ]; do
  case $1 in
    --no-build) build=0 ;;
    --win32) [ $# -ge 2 ] || usage; win32=$2; shift ;;
    --host) [ $# -ge 2 ] || usage; host=$2; shift ;;
    --dist) [ $# -ge 2 ] || usage; dist=$2; shift ;;
    --readme) [ $# -ge 2 ] || usage; readme_only=$2; shift ;;
    *) usage ;;
  esac
  shift
done
die() { echo "release: $*" >&2; exit 1; }

# README.txt's text, before its name and version are filled in: the header, then README.md's
# marked stretches as plain text (headings underlined, tables as indented rows, code blocks indented,
# paragraphs and list items wrapped at 78 columns, the Markdown marks left out).
readme_text() {
  python3 - "$repo/docs/release-README.txt" "$repo/README.md" <<'EOF'
import re, sys, textwrap

header, markdown = sys.argv[1:]
FROM, TO = "<!-- release README.txt: from here -->", "<!-- release README.txt: to here -->"
WIDTH = 78

def fail(why):
    sys.exit(f"release: {markdown}: {why}")

def marked(lines):
    stretches, stretch = [], None
    for number, line in enumerate(lines, 1):
        if line.strip() == FROM:
            if stretch is not None:
                fail(f"line {number}: a second '{FROM}' before '{TO}'")
            stretch = []
        elif line.strip() == TO:
            if stretch is None:
                fail(f"line {number}: '{TO}' without '{FROM}'")
            stretches.append(stretch)
            stretch = None
        elif stretch is not None:
            stretch.append(line)
    if stretch is not None:
        fail(f"'{FROM}' without '{TO}'")
    if not stretches:
        fail(f"nothing is marked with '{FROM}'")
    return stretches

def inline(text):
    # Code spans keep their text; elsewhere links become their text, escapes their character.
    spans = []
    def keep(match):
        # Quoted where a space in it counts: "SETUP.EXE -s -SMS", "notes ".
        code = match.group(2)
        spans.append(f'"{code}"' if " " in code and '"' not in code else code)
        return f"\0{len(spans) - 1}\0"
    text = re.sub(r"(`+)(.+?)\1", keep, text)
    if "`" in text:
        fail(f"an unpaired backtick in: {text}")
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", text)
    text = re.sub(r"\\([!-/:-@\[-`{-~])", r"\1", text)
    return re.sub("\0(\\d+)\0", lambda m: spans[int(m.group(1))], text)

def wrap(text, first, rest):
    return textwrap.wrap(inline(text), WIDTH, initial_indent=first, subsequent_indent=rest,
                         break_long_words=False, break_on_hyphens=False) or [first.rstrip()]

def cells(row):
    # A table row's cells; a | inside a code span does not split them.
    out, cell, code = [], "", False
    for ch in row.strip().strip("|"):
        if ch == "`":
            code = not code
        if ch == "|" and not code:
            out.append(cell.strip())
            cell = ""
        else:
            cell += ch
    return out + [cell.strip()]

def table(rows):
    head, body = cells(rows[0]), [cells(row) for row in rows[2:]]
    keys = [inline(row[0]) for row in body]
    short = [len(key) for key in keys if len(key) <= 14]
    indent = " " * (2 + max(short or [4]) + 2)
    out = []
    for key, row in zip(keys, body):
        if len(key) <= 14:
            out += wrap(row[1], "  " + key.ljust(len(indent) - 4) + "  ", indent)
        else:
            out += wrap(row[0], "  ", "  ")
            out += wrap(row[1], indent, indent)
        for name, cell in zip(head[2:], row[2:]):
            out += wrap(f"{name}: {cell}", indent, indent)
    return out

def text_of(lines):
    out, i = [], 0
    def gap(n=1):
        while out and out[-1] == "":
            out.pop()
        if out:
            out.extend([""] * n)
    while i < len(lines):
        line = lines[i]
        item = re.match(r"(\s*)([-*]|\d+\.) ", line)
        if not line.strip():
            i += 1
        elif line.startswith("```"):
            gap()
            i += 1
            while i < len(lines) and not lines[i].startswith("```"):
                out.append(("  " + lines[i]).rstrip())
                i += 1
            if i == len(lines):
                fail("a code block that does not end")
            i += 1
            out.append("")
        elif line.startswith("#"):
            level, title = re.match(r"(#+)\s*(.*)", line).groups()
            title = inline(title)
            gap(2)
            out += [title, ("=" if len(level) <= 2 else "-") * len(title), ""]
            i += 1
        elif line.startswith("|"):
            rows = []
            while i < len(lines) and lines[i].startswith("|"):
                rows.append(lines[i])
                i += 1
            if len(rows) < 3 or not re.fullmatch(r"[|:\- ]+", rows[1]):
                fail(f"a table without its header and rule: {rows[0]}")
            gap()
            out += table(rows) + [""]
        elif item:
            marker = item.group(2) + " "
            words = [line[item.end():]]
            i += 1
            while i < len(lines) and lines[i].strip() and not re.match(r"\s*([-*]|\d+\.) ", lines[i]) \
                    and not lines[i].startswith(("```", "#", "|")):
                words.append(lines[i].strip())
                i += 1
            out += wrap(" ".join(words), marker, " " * len(marker))
        else:
            words = []
            while i < len(lines) and lines[i].strip() and not re.match(r"\s*([-*]|\d+\.) ", lines[i]) \
                    and not lines[i].startswith(("```", "#", "|")):
                words.append(lines[i].strip())
                i += 1
            gap()
            out += wrap(" ".join(words), "", "") + [""]
    return out

with open(markdown, encoding="utf-8") as f:
    stretches = marked(f.read().split("\n"))
with open(header, encoding="utf-8") as f:
    lines = f.read().rstrip("\n").split("\n")
for stretch in stretches:
    lines += ["", ""] + text_of(stretch)
while lines[-1] == "":
    lines.pop()
sys.stdout.write("\n".join(lines) + "\n")
EOF
}

if [ -n "$readme_only" ]; then
  readme_text >"$readme_only.tmp" && mv "$readme_only.tmp" "$readme_only"
  exit 0
fi

if [ $build -eq 1 ]; then
  [ "$win32" = build/win32 ] && [ "$host" = build/host ] ||
    die "--win32 and --host name other builds: give --no-build too (the presets build into build/)"
  bash scripts/setup-deps.sh
  cmake --preset win32 >/dev/null
  cmake --build --preset win32 -j2 --target setup unzip pkgtool
  cmake --preset host >/dev/null
  cmake --build --preset host -j2 --target pkgtool
fi

setup=$win32/setup.exe
unzip=$win32/tools/unzip/unzip.exe
pkgtool=$win32/tools/pkgtool/pkgtool.exe
host_pkgtool=$host/tools/pkgtool/pkgtool
for file in "$setup" "$unzip" "$pkgtool" "$host_pkgtool"; do
  [ -f "$file" ] || die "$file is missing: build it (bash scripts/release.sh without --no-build)"
done

# What ships must pass the static check: PE32, subsystem 4.0, imports NT 4.0 has, stripped.
python3 "$repo/tests/artifact_check.py" "$setup" i686-w64-mingw32-objdump "$unzip" \
  "$repo/tests/nt4_imports.txt" >/dev/null ||
  die "the shipped programs fail the static check: python3 tests/artifact_check.py $setup" \
      "i686-w64-mingw32-objdump $unzip tests/nt4_imports.txt says why"

# Both builds must come from this source tree, or the version and the programs could disagree.
for dir in "$win32" "$host"; do
  source=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$dir/CMakeCache.txt" 2>/dev/null || true)
  [ "$(cd "${source:-/nonexistent}" 2>/dev/null && pwd -P)" = "$(pwd -P)" ] ||
    die "$dir was not configured from $repo (its source: ${source:-unknown})"
done

said=$("$host_pkgtool" --version)
[[ $said =~ ^pkgtool\ ([0-9]+(\.[0-9]+)*)$ ]] ||
  die "$host_pkgtool --version printed '$said', not 'pkgtool <version>'"
version=${BASH_REMATCH[1]}
project=$(sed -n 's/^CMAKE_PROJECT_NAME:STATIC=//p' "$win32/CMakeCache.txt")
[ -n "$project" ] || die "$win32/CMakeCache.txt names no CMAKE_PROJECT_NAME"
name=$project-setup-$version-win32

if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  when=$SOURCE_DATE_EPOCH
elif when=$(git -C "$repo" log -1 --format=%ct 2>/dev/null) && [ -n "$when" ]; then
  :
else
  when=315532800 # 1980-01-01, the earliest time a zip entry holds
fi

mkdir -p "$dist"
readme=$(mktemp)
trap 'rm -f "$readme"' EXIT
readme_text >"$readme"
python3 - "$project-setup" "$version" "$name" "$when" "$dist/$name.zip" "$readme" \
  "$setup" "$unzip" "$pkgtool" <<'EOF'
import hashlib, os, re, sys, time, zipfile

product, version, name, when, out, readme, setup, unzip, pkgtool = sys.argv[1:]
def pe_machine(data):
    at = int.from_bytes(data[0x3C:0x40], "little")
    ok = data[:2] == b"MZ" and data[at:at + 4] == b"PE\0\0"
    return int.from_bytes(data[at + 4:at + 6], "little") if ok else None

members = {}
for path in (setup, unzip, pkgtool):
    data = open(path, "rb").read()
    if pe_machine(data) != 0x14C:
        sys.exit(f"release: {path} is not a 32-bit (i386) Windows program")
    members[os.path.basename(path)] = (data, 0o755)
text = open(readme, encoding="utf-8").read()
text = text.replace("@NAME@", product).replace("@VERSION@", version)
if re.search(r"@[A-Z_]+@", text):
    sys.exit("release: README.txt holds a placeholder that was not filled in")
text = text.replace("\r\n", "\n").replace("\n", "\r\n")
members["README.txt"] = (text.encode("utf-8"), 0o644)

# Zip times count seconds in twos: an odd second is written as the one before.
moment = max(int(when), 315532800) // 2 * 2
stamp = time.gmtime(moment)[:6]
temporary = out + ".tmp"
with zipfile.ZipFile(temporary, "w") as archive:
    for member in sorted(members):
        data, mode = members[member]
        info = zipfile.ZipInfo(f"{name}/{member}", date_time=stamp)
        info.compress_type = zipfile.ZIP_DEFLATED
        info.create_system = 3  # Unix, so that the permissions below are what a Unix tool sees
        info.external_attr = (0o100000 | mode) << 16
        archive.writestr(info, data, compresslevel=9)
os.replace(temporary, out)

blob = open(out, "rb").read()
print(f"{out}: {len(blob)} bytes, sha256 {hashlib.sha256(blob).hexdigest()}")
for member in sorted(members):
    print(f"  {name}/{member}  {len(members[member][0])} bytes")
print(f"  every entry dated {time.strftime('%Y-%m-%d %H:%M:%S', time.gmtime(moment))}")
EOF
echo "$dist/$name.zip"
