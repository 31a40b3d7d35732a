#!/usr/bin/env python3
"""Makes the shop guide's web pages from its Markdown files.

    tools/guia_html.py SOURCE_DIR STYLE_SHEET OUTPUT_DIR

Every SOURCE_DIR/*.md becomes OUTPUT_DIR/NAME.html (README.md becomes index.html), with links
between pages pointing to the pages made here and headings carrying the anchors that the links
name (made as check_links.py makes them). The pictures (SOURCE_DIR/img) and the style sheet are
copied beside them. Only what the guide uses is understood: headings, paragraphs, numbered and
plain lists (with indented blocks inside), tables, fenced code, pictures, links, `code`,
**bold** and *emphasis*. Anything else is shown as text, never passed through as HTML.
"""

import html
import re
import shutil
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from check_links import slug  # noqa: E402  (the anchors the link check expects)

HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")
FENCE = re.compile(r"^\s*(```|~~~)")
LIST_ITEM = re.compile(r"^(\d+\.|[-*])\s+(.*)$")
TABLE_RULE = re.compile(r"^\|?\s*:?-+:?\s*(\|\s*:?-+:?\s*)*\|?\s*$")
PICTURE_ALONE = re.compile(r"^!\[([^\]]*)\]\(([^)\s]+)\)$")
LINK = re.compile(r"(!?)\[([^\]]*)\]\(([^)\s]+)\)")
SCHEME = re.compile(r"^[a-zA-Z][a-zA-Z0-9+.-]*:")


def page_name(md_name):
    return "index.html" if md_name == "README.md" else md_name[: -len(".md")] + ".html"


def target(url):
    """A link between guide pages, made to point to the page made from it."""
    if SCHEME.match(url) or url.startswith("#"):
        return url
    path, sep, anchor = url.partition("#")
    if path.endswith(".md"):
        path = page_name(Path(path).name)
    return path + sep + anchor


def inline(text):
    """Text of one block: escaped, with code, links, pictures, bold and emphasis."""
    out = []
    for i, part in enumerate(re.split(r"(`+[^`]+`+)", text)):
        if i % 2:
            out.append("<code>" + html.escape(part.strip("`")) + "</code>")
            continue
        spans = []
        last = 0
        for m in LINK.finditer(part):
            spans.append(emphasis(html.escape(part[last : m.start()], quote=False)))
            words = emphasis(html.escape(m.group(2), quote=False))
            url = html.escape(target(m.group(3)))
            if m.group(1):
                spans.append(f'<img src="{url}" alt="{html.escape(m.group(2))}">')
            else:
                spans.append(f'<a href="{url}">{words}</a>')
            last = m.end()
        spans.append(emphasis(html.escape(part[last:], quote=False)))
        out.append("".join(spans))
    return "".join(out)


def emphasis(escaped):
    escaped = re.sub(r"\*\*(.+?)\*\*", r"<strong>\1</strong>", escaped)
    return re.sub(r"(?<![\w*])\*(?!\s)(.+?)(?<!\s)\*(?![\w*])", r"<em>\1</em>", escaped)


def cells(row):
    row = row.strip()
    if row.startswith("|"):
        row = row[1:]
    if row.endswith("|"):
        row = row[:-1]
    return [c.strip() for c in row.split("|")]


def starts_block(line):
    return bool(HEADING.match(line) or FENCE.match(line) or LIST_ITEM.match(line)
                or line.startswith("|"))


def blocks(lines, headings):
    """HTML for a run of lines; `headings` counts the anchors already given on the page."""
    out = []
    i = 0
    while i < len(lines):
        line = lines[i]
        if not line.strip():
            i += 1
            continue
        if FENCE.match(line):
            j = i + 1
            while j < len(lines) and not FENCE.match(lines[j]):
                j += 1
            code = "\n".join(lines[i + 1 : j])
            out.append(f"<pre><code>{html.escape(code)}</code></pre>")
            i = j + 1
            continue
        m = HEADING.match(line)
        if m:
            level = len(m.group(1))
            base = slug(m.group(2))
            count = headings.get(base, 0)
            headings[base] = count + 1
            anchor = base if count == 0 else f"{base}-{count}"
            out.append(f'<h{level} id="{html.escape(anchor)}">{inline(m.group(2))}</h{level}>')
            i += 1
            continue
        if line.startswith("|") and i + 1 < len(lines) and TABLE_RULE.match(lines[i + 1]):
            names = cells(line)
            head = "".join(f"<th>{inline(c)}</th>" for c in names)
            rows = []
            i += 2
            while i < len(lines) and lines[i].startswith("|"):
                # Each cell names its column, for a phone that shows a row as a card.
                row = "".join(f'<td data-coluna="{html.escape(n)}">{inline(c)}</td>'
                              for n, c in zip(names, cells(lines[i])))
                rows.append(f"<tr>{row}</tr>")
                i += 1
            out.append(f'<div class="tabela"><table><thead><tr>{head}</tr></thead>'
                       f'<tbody>{"".join(rows)}</tbody></table></div>')
            continue
        m = LIST_ITEM.match(line)
        if m:
            ordered = m.group(1)[0].isdigit()
            items = []
            while i < len(lines):
                k = i
                while items and k < len(lines) and not lines[k].strip():
                    k += 1  # blank lines between two items keep the list going
                m = LIST_ITEM.match(lines[k]) if k < len(lines) else None
                if not m or m.group(1)[0].isdigit() != ordered:
                    break
                i = k
                body = [m.group(2)]
                i += 1
                while i < len(lines):
                    nxt = lines[i]
                    if nxt.startswith("  ") or (nxt.strip() and not starts_block(nxt)
                                                and body[-1].strip()):
                        body.append(nxt[3:] if nxt.startswith("   ") else nxt.strip())
                        i += 1
                    elif not nxt.strip() and i + 1 < len(lines) and lines[i + 1].startswith("  "):
                        body.append("")
                        i += 1
                    else:
                        break
                inner = blocks(body, headings)
                if inner.count("<p>") == 1 and inner.startswith("<p>"):
                    inner = inner[3:].replace("</p>", "", 1)
                items.append(f"<li>{inner}</li>")
            tag = "ol" if ordered else "ul"
            out.append(f"<{tag}>{''.join(items)}</{tag}>")
            continue
        m = PICTURE_ALONE.match(line.strip())
        if m:
            alt, src = m.group(1), html.escape(target(m.group(2)))
            out.append(f'<figure><img src="{src}" alt="{html.escape(alt)}">'
                       f"<figcaption>{inline(alt)}</figcaption></figure>")
            i += 1
            continue
        para = []
        while i < len(lines) and lines[i].strip() and not (para and starts_block(lines[i])):
            para.append(lines[i].strip())
            i += 1
        out.append(f"<p>{inline(' '.join(para))}</p>")
    return "\n".join(out)


PAGE = """<!doctype html>
<html lang="pt-BR">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{title}</title>
<link rel="stylesheet" href="guia.css">
</head>
<body>
<main>
{body}
</main>
</body>
</html>
"""


def make_page(source):
    text = source.read_text(encoding="utf-8")
    lines = text.splitlines()
    first = next((HEADING.match(l) for l in lines if HEADING.match(l)), None)
    title = first.group(2) if first else source.stem
    if source.name != "README.md":
        title += " — Guia do Tallyra"
    return PAGE.format(title=html.escape(title), body=blocks(lines, {}))


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    source, style, output = Path(sys.argv[1]), Path(sys.argv[2]), Path(sys.argv[3])
    output.mkdir(parents=True, exist_ok=True)
    for md in sorted(source.glob("*.md")):
        (output / page_name(md.name)).write_text(make_page(md), encoding="utf-8")
    if (source / "img").is_dir():
        shutil.copytree(source / "img", output / "img", dirs_exist_ok=True)
    shutil.copyfile(style, output / "guia.css")


if __name__ == "__main__":
    main()
