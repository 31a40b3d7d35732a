#!/usr/bin/env python3
"""Writes a C++ source that holds every file of a folder, for the program to serve.

    tools/embed_files.py FOLDER FUNCTION OUTPUT.cpp

OUTPUT.cpp defines `std::span<const tallyra::pages::StaticFile> tallyra::pages::FUNCTION()`: one
entry per file under FOLDER (its path relative to FOLDER with '/', its content type by its
extension, its bytes, and for the types in GZIPPED its bytes gzipped too), sorted by path. A
file type without a known content type stops the build, so nothing is ever served with a
guessed one.
"""

import gzip
import sys
from pathlib import Path

CONTENT_TYPES = {
    ".html": "text/html; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".json": "application/json; charset=utf-8",
    ".png": "image/png",
    ".svg": "image/svg+xml",
    ".ico": "image/x-icon",
    ".woff2": "font/woff2",
    ".wasm": "application/wasm",
    ".txt": "text/plain; charset=utf-8",
}

# Sent compressed as built here, to a browser that accepts gzip: types the service's HTTP
# library does not compress itself (it compresses text and JSON on each reply).
GZIPPED = {".wasm"}


def literal(data):
    """The bytes as C++ string literals, 64 bytes a line; every byte outside plain ASCII as a
    three-digit octal escape, which a following digit can never extend."""
    lines = []
    for start in range(0, len(data), 64):
        out = []
        for b in data[start : start + 64]:
            ch = chr(b)
            if 32 <= b < 127 and ch not in '\\"?':
                out.append(ch)
            else:
                out.append(f"\\{b:03o}")
        lines.append('"' + "".join(out) + '"')
    return "\n    ".join(lines) if lines else '""'


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    folder, function, output = Path(sys.argv[1]), sys.argv[2], Path(sys.argv[3])
    files = sorted(p for p in folder.rglob("*") if p.is_file())
    parts = ['// Made by tools/embed_files.py from the files of a folder: edit those, not this.',
             '#include "server/pages/StaticFile.h"', "", "#include <array>", "",
             "namespace tallyra::pages {", "namespace {", ""]
    entries = []
    for n, path in enumerate(files):
        kind = CONTENT_TYPES.get(path.suffix.lower())
        if kind is None:
            sys.exit(f"embed_files.py: {path}: no content type for '{path.suffix}'")
        data = path.read_bytes()
        parts.append(f"constexpr char kFile{n}[] =\n    {literal(data)};")
        rel = path.relative_to(folder).as_posix()
        packed = ""
        if path.suffix.lower() in GZIPPED:
            # mtime 0: the same input makes the same bytes, so the build repeats itself.
            small = gzip.compress(data, compresslevel=9, mtime=0)
            parts.append(f"constexpr char kGzip{n}[] =\n    {literal(small)};")
            packed = f", std::string_view(kGzip{n}, {len(small)})"
        entries.append(f'    StaticFile{{"{rel}", "{kind}", std::string_view(kFile{n}, {len(data)}){packed}}},')
    parts += ["", f"constexpr std::array<StaticFile, {len(files)}> kFiles{{{{"] + entries + ["}};", "",
              "} // namespace", "",
              f"std::span<const StaticFile> {function}() {{ return kFiles; }}", "",
              "} // namespace tallyra::pages", ""]
    text = "\n".join(parts)
    if not output.exists() or output.read_text(encoding="utf-8") != text:
        output.write_text(text, encoding="utf-8")


if __name__ == "__main__":
    main()
