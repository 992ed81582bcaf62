"""Checks that the packaging facts, written once in README.md, still agree with the code and reach
the release's README.txt.

- Every tag of launcher/tag_names.h has a row in the README's tag table, in the order of
  kPackageTags and then debug.tag, and the table names no other; msi.tag's row and the -s option
  name both silent switches the header defines.
- The README's exit-code tables list exactly the codes of launcher/exit_codes.h, and so does the
  run log's list of the launcher's codes.
- README.txt, as `scripts/release.sh --readme` makes it: the header, then the README's marked
  stretches as plain text: a row for every tag (in the same order) and every exit code, a title
  for every heading of those stretches, no Markdown left, and no tag named in the header itself.
- No document names a tag the header does not define; tools/pkgtool/README.md points to the
  README's tags and exit codes instead of keeping tables of its own.
- Every relative link of README.md, docs/*.md and tools/pkgtool/README.md reaches a file, and
  every #anchor into a Markdown file reaches a heading there; the README's two commands stand in
  its first code block.

Usage: docs_test.py [--repo DIR]   (default: the repository holding this file)
Prints PASS or FAIL for each check, then 'N passed, N failed'; exits 1 when one failed."""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import importlib.util

# A table row's cells, read as the release's README.txt reads them.
_found = importlib.util.spec_from_file_location(
    "readme_text", os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
        os.path.abspath(__file__)))), "scripts", "readme_text.py"))
_readme_text = importlib.util.module_from_spec(_found)
_found.loader.exec_module(_readme_text)
cells = _readme_text.cells

HERE = os.path.dirname(os.path.abspath(__file__))
FROM, TO = "<!-- release README.txt: from here -->", "<!-- release README.txt: to here -->"
results = [0, 0]


def check(ok, what, detail=""):
    results[0 if ok else 1] += 1
    print(("PASS " if ok else "FAIL ") + what + ("" if ok or not detail else f": {detail}"))
    return ok


def read(repo, path):
    with open(os.path.join(repo, path), encoding="utf-8") as f:
        return f.read()


# --- the two headers --------------------------------------------------------------------------

def without_comments(source):
    source = re.sub(r"/\*.*?\*/", "", source, flags=re.S)
    return re.sub(r"//[^\n]*", "", source)


def header_tags(repo):
    """(every tag name the header defines, in order; the names of kPackageTags in its order;
    the silent switches: Windows Installer's, the others')."""
    source = without_comments(read(repo, "launcher/tag_names.h"))
    names = dict(re.findall(r'constexpr\s+char\s+(k\w+)\s*\[\]\s*=\s*"([^"]+\.tag)"\s*;', source))
    table = re.search(r"kPackageTags\s*\[\]\s*=\s*\{(.*?)\n\}\s*;", source, re.S)
    if not table:
        return list(names.values()), [], None, None
    package = []
    for ident in re.findall(r"\{\s*(\w+)\s*,", table.group(1)):
        package.append(names.get(ident, f"<{ident}: no such tag constant>"))
    macros = dict(re.findall(r'#define\s+(\w+)\s+"([^"]*)"', source))
    msi = re.search(r"kMsiSilentSwitches\s*\[\]\s*=\s*(\w+)\s*;", source)
    msi = macros.get(msi.group(1)) if msi else None
    other = re.search(r'kSilentSwitches\s*\[\]\s*=\s*"([^"]*)"\s*;', source)
    return list(names.values()), package, msi, other.group(1) if other else None


def header_exit_codes(repo):
    source = without_comments(read(repo, "launcher/exit_codes.h"))
    return {name: int(value) for name, value in
            re.findall(r"constexpr\s+unsigned\s+(kExit\w+)\s*=\s*(\d+)\s*;", source)}


# --- Markdown ---------------------------------------------------------------------------------

def outside_code(lines):
    """The lines that are not in a fenced code block, with their line numbers."""
    fenced = False
    for number, line in enumerate(lines, 1):
        if line.startswith("```"):
            fenced = not fenced
        elif not fenced:
            yield number, line


def section(markdown, title):
    """The lines under the heading `title` (any level), up to the next heading of its level or
    higher."""
    lines, level, out = markdown.split("\n"), None, []
    for _, line in outside_code(lines):
        heading = re.match(r"(#+)\s+(.*)", line)
        if heading and level is None and heading.group(2).strip() == title:
            level = len(heading.group(1))
        elif heading and level is not None and len(heading.group(1)) <= level:
            break
        elif level is not None:
            out.append(line)
    return out


def tables(lines):
    """The body rows of every table in `lines`, as lists of cells."""
    found, rows = [], []
    for line in lines + [""]:
        if line.startswith("|"):
            rows.append(cells(line))
        elif rows:
            found.append(rows[2:])
            rows = []
    return found


def plain(cell):
    return cell.replace("`", "").strip()


def slug(title):
    """The anchor GitHub gives a heading."""
    title = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", title).strip().lower()
    return re.sub(r"[^\w\- ]", "", title).replace(" ", "-")


def anchors(markdown):
    seen, out = {}, set()
    for _, line in outside_code(markdown.split("\n")):
        heading = re.match(r"#+\s+(.*)", line)
        if heading:
            base = slug(heading.group(1))
            count = seen.get(base, 0)
            seen[base] = count + 1
            out.add(base if count == 0 else f"{base}-{count}")
    return out


def marked_stretches(markdown):
    return re.findall(re.escape(FROM) + r"\n(.*?)\n" + re.escape(TO), markdown, re.S)


# --- the checks -------------------------------------------------------------------------------

def check_tags(repo, readme, tags, package, msi, other):
    check(len(tags) >= 2 and package and set(package) <= set(tags),
          "launcher/tag_names.h: its tag names and kPackageTags read",
          f"tags {tags}, kPackageTags {package}")
    want = package + [tag for tag in tags if tag not in package]
    rows = [row for table in tables(section(readme, "Tags")) for row in table]
    have = [plain(row[0]) for row in rows]
    check(have == want, "README.md: the tag table has a row for each tag of launcher/tag_names.h, "
          "in its order, and no other", f"rows {have}, want {want}")
    meaning = {plain(row[0]): row[1] for row in rows if len(row) > 1}
    for switches in (msi, other):
        check(switches and f"SETUP.EXE {switches}" in plain(meaning.get("msi.tag", "")),
              f"README.md: msi.tag's row names the silent switches `SETUP.EXE {switches}`",
              meaning.get("msi.tag"))
    options = {plain(row[0]): plain(row[1]) for table in tables(section(readme, "Command line"))
               for row in table}
    check(msi and other and msi in options.get("-s", "") and other in options.get("-s", ""),
          f"README.md: the -s option names both silent switches ({msi}; {other})",
          options.get("-s"))


def check_exit_codes(readme, codes):
    check(len(codes) >= 2, "launcher/exit_codes.h: its exit codes read", str(codes))
    rows = [row for table in tables(section(readme, "Exit codes")) for row in table]
    numbers = {int(plain(row[0])) for row in rows if plain(row[0]).isdigit()}
    check(numbers == set(codes.values()), "README.md: the exit-code tables list exactly the codes "
          "of launcher/exit_codes.h", f"tables {sorted(numbers)}, header {codes}")
    said = re.search(r"for the launcher's codes \(([\d, ]+)\)", " ".join(readme.split()))
    listed = {int(n) for n in re.findall(r"\d+", said.group(1))} if said else set()
    check(listed == set(codes.values()), "README.md: the run log's list of the launcher's codes "
          "is launcher/exit_codes.h's", f"listed {sorted(listed)}, header {codes}")


def release_text(repo):
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "README.txt")
        done = subprocess.run(["bash", os.path.join(repo, "scripts", "release.sh"), "--readme",
                               out], capture_output=True, text=True)
        if not check(done.returncode == 0 and os.path.isfile(out),
                     "scripts/release.sh --readme makes README.txt",
                     f"exit {done.returncode}: {done.stdout}{done.stderr}"):
            return None
        with open(out, encoding="utf-8") as f:
            return f.read()


def check_release_readme(repo, readme, tags, package, codes):
    stretches = marked_stretches(readme)
    check(len(stretches) >= 2 and any("\n### Tags\n" in s for s in stretches) and
          any("\n### Exit codes\n" in s for s in stretches),
          "README.md: the stretches marked for README.txt hold its first paragraph, the tags and "
          "the exit codes", f"{len(stretches)} marked")
    header = read(repo, "docs/release-README.txt")
    named = sorted(set(re.findall(r"\b[a-z0-9]+\.tag\b", header)))
    check(not named, "docs/release-README.txt names no tag: the tags are written in README.md",
          str(named))
    text = release_text(repo)
    if text is None:
        return
    check(text.startswith(header.rstrip("\n")) and text.startswith("@NAME@ @VERSION@:"),
          "README.txt begins with docs/release-README.txt")
    want = package + [tag for tag in tags if tag not in package]
    rows = re.findall(r"^  ([a-z0-9]+\.tag)  ", text, re.M)
    check(rows == want, "README.txt: a row for each tag, in the README's order", f"rows {rows}")
    for code in sorted(set(codes.values())):
        check(re.search(rf"^  {code}  +\S", text, re.M), f"README.txt: a row for exit code {code}")
    titles = [re.sub(r"[`\\]", "", t) for s in stretches
              for t in re.findall(r"^#+\s+(.*)$", s, re.M)]
    missing = [t for t in titles if not re.search(rf"^{re.escape(t)}\n[-=]{{{len(t)}}}$", text,
                                                   re.M)]
    check(titles and not missing, "README.txt: a title for every heading of the marked stretches",
          f"missing {missing}")
    left = [mark for mark in ("`", "](", "<!--", "|---", "**") if mark in text]
    check(not left, "README.txt: no Markdown left", f"found {left}")
    # (quotes left out: README.txt quotes a code span that holds a space)
    first = " ".join(re.sub(r'[`"]', "", stretches[0]).split())
    check(first in " ".join(text.replace('"', "").split()),
          "README.txt: the README's first paragraph follows the header")


def check_tag_names_everywhere(repo, tags):
    for path in ["README.md", "tools/pkgtool/README.md"] + sorted(
            "docs/" + name for name in os.listdir(os.path.join(repo, "docs"))
            if name.endswith(".md")):
        text = re.sub(r"\\[rn]", " ", read(repo, path))  # "wxp.tag\r\nvst.tag" names two
        named = set(re.findall(r"\b[a-z0-9]+\.tag\b", text))
        unknown = sorted(named - set(tags))
        check(not unknown, f"{path}: every tag it names is one of launcher/tag_names.h",
              f"unknown {unknown}")


def check_pkgtool_readme(repo, tags):
    text = read(repo, "tools/pkgtool/README.md")
    for anchor in ("tags", "exit-codes"):
        check(f"../../README.md#{anchor})" in text,
              f"tools/pkgtool/README.md points to the README's #{anchor}")
    own = [plain(row[0]) for table in tables(text.split("\n")) for row in table
           if plain(row[0]) in tags]
    check(not own, "tools/pkgtool/README.md keeps no tag table of its own", f"rows {own}")


def check_links(repo):
    paths = ["README.md", "tools/pkgtool/README.md"] + sorted(
        "docs/" + name for name in os.listdir(os.path.join(repo, "docs")) if name.endswith(".md"))
    bad, count = [], 0
    for path in paths:
        lines = read(repo, path).split("\n")
        for number, line in outside_code(lines):
            for target in re.findall(r"\]\(([^)\s]+)\)", line):
                if re.match(r"[a-z]+:", target):
                    continue
                count += 1
                file, _, anchor = target.partition("#")
                full = os.path.normpath(os.path.join(repo, os.path.dirname(path), file)) \
                    if file else os.path.join(repo, path)
                if not os.path.exists(full):
                    bad.append(f"{path}:{number}: {target}: no such file")
                elif anchor and full.endswith(".md"):
                    with open(full, encoding="utf-8") as f:
                        if anchor not in anchors(f.read()):
                            bad.append(f"{path}:{number}: {target}: no such heading")
    check(count > 0 and not bad, f"{count} relative links of the Markdown documents reach their "
          "file and heading", "; ".join(bad))


def check_two_commands(readme):
    block = re.search(r"```\w*\n(.*?)```", readme, re.S)
    lines = block.group(1).split("\n") if block else []
    for command in ("bash scripts/demo.sh", "bash scripts/test.sh"):
        check(any(line.split("#")[0].strip() == command for line in lines),
              f"README.md: `{command}` in its first code block")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repo", default=os.path.dirname(os.path.dirname(HERE)))
    repo = os.path.abspath(parser.parse_args().repo)
    readme = read(repo, "README.md")
    tags, package, msi, other = header_tags(repo)
    codes = header_exit_codes(repo)
    check_tags(repo, readme, tags, package, msi, other)
    check_exit_codes(readme, codes)
    check_release_readme(repo, readme, tags, package, codes)
    check_tag_names_everywhere(repo, tags)
    check_pkgtool_readme(repo, tags)
    check_links(repo)
    check_two_commands(readme)
    print(f"{results[0]} passed, {results[1]} failed")
    return 1 if results[1] or not results[0] else 0


if __name__ == "__main__":
    sys.exit(main())
