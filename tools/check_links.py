#!/usr/bin/env python3
"""Fails when a link in README.md, bench/README.md or docs/ points to a missing file or heading.

    tools/check_links.py [ROOT]

Checks every Markdown link and image outside code: relative paths must exist (a folder too), and
an anchor (#...) must name a heading of the target page, made into an anchor as GitHub does.
Addresses with a scheme (https:, mailto:) are not fetched. Prints one line per broken link and
ends with status 1 when there is any.
"""

import re
import sys
import unicodedata
from pathlib import Path

LINK = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")
FENCE = re.compile(r"^\s*(```|~~~)")
INLINE_CODE = re.compile(r"(`+)(.+?)\1")
SCHEME = re.compile(r"^[a-zA-Z][a-zA-Z0-9+.-]*:")


def prose_lines(text):
    """The lines outside fenced code, with their numbers."""
    fenced = False
    for number, line in enumerate(text.splitlines(), 1):
        if FENCE.match(line):
            fenced = not fenced
            continue
        if not fenced:
            yield number, line


def slug(heading):
    """GitHub's anchor for a heading: lower case, punctuation dropped, blanks made hyphens."""
    text = INLINE_CODE.sub(lambda m: m.group(2), heading)
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text)  # a link keeps its words
    text = text.strip().lower()
    kept = []
    for ch in text:
        if ch in "-_ " or unicodedata.category(ch)[0] in "LN":
            kept.append(ch)
    return "".join(kept).replace(" ", "-")


def anchors(page, cache={}):
    if page not in cache:
        seen = {}
        found = set()
        for _, line in prose_lines(page.read_text(encoding="utf-8")):
            m = HEADING.match(line)
            if not m:
                continue
            base = slug(m.group(2))
            count = seen.get(base, 0)
            seen[base] = count + 1
            found.add(base if count == 0 else f"{base}-{count}")
        cache[page] = found
    return cache[page]


def check(root):
    pages = [root / "README.md", root / "bench" / "README.md"]
    pages += sorted((root / "docs").rglob("*.md")) if (root / "docs").is_dir() else []
    broken = []
    for page in pages:
        if not page.is_file():
            continue
        for number, line in prose_lines(page.read_text(encoding="utf-8")):
            for m in LINK.finditer(INLINE_CODE.sub("", line)):
                target = m.group(1)
                if SCHEME.match(target):
                    continue
                path_part, _, anchor = target.partition("#")
                dest = (page.parent / path_part).resolve() if path_part else page
                where = f"{page.relative_to(root)}:{number}"
                if not dest.exists():
                    broken.append(f"{where}: {target}: arquivo inexistente")
                elif anchor:
                    if dest.is_dir() or dest.suffix.lower() != ".md":
                        broken.append(f"{where}: {target}: âncora em algo que não é página")
                    elif anchor.lower() not in anchors(dest):
                        broken.append(f"{where}: {target}: título inexistente")
    return pages, broken


def main():
    root = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent)
    root = root.resolve()
    pages, broken = check(root)
    for line in broken:
        print(line)
    checked = sum(1 for p in pages if p.is_file())
    if broken:
        print(f"{len(broken)} link(s) quebrado(s) em {checked} página(s)")
        return 1
    print(f"Links conferidos em {checked} página(s): nenhum quebrado")
    return 0


if __name__ == "__main__":
    sys.exit(main())
