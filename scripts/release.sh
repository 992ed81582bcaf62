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
  python3 "$repo/scripts/readme_text.py" "$repo/docs/release-README.txt" "$repo/README.md"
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
