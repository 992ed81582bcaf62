#!/usr/bin/env python3
"""The release's README.txt: the header (docs/release-README.txt), then the README's stretches
marked for the release, as plain text (headings underlined, tables as indented rows, code blocks
indented, paragraphs and list items wrapped at 78 columns, the Markdown marks left out). Used by
scripts/release.sh; tests/docs/docs_test.py reads the README's tables with its `cells`.
Usage: readme_text.py <header> <README.md>   (the text on standard output)
"""
import re
import sys
import textwrap

FROM, TO = "<!-- release README.txt: from here -->", "<!-- release README.txt: to here -->"
WIDTH = 78

markdown = "README.md"  # named in failures; set by main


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

def main():
    global markdown
    header, markdown = sys.argv[1:]
    with open(markdown, encoding="utf-8") as f:
        stretches = marked(f.read().split("\n"))
    with open(header, encoding="utf-8") as f:
        lines = f.read().rstrip("\n").split("\n")
    for stretch in stretches:
        lines += ["", ""] + text_of(stretch)
    while lines[-1] == "":
        lines.pop()
    sys.stdout.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
