#!/usr/bin/env bash
# Puts the full single-header cpp-httplib of the version installed here (Debian's
# libcpp-httplib-dev ships only the declarations; the rest is in its Linux library) into
# DIR/httplib.h, taken from Debian's source package of that version (fetch-debian-source.sh).
#
#   packaging/windows/fetch-httplib.sh DIR
set -euo pipefail

out="${1:?uso: $0 PASTA}"
version="$(dpkg-query -W -f='${source:Version}' libcpp-httplib-dev)"
upstream="${version%-*}"
if [ -f "$out/httplib.h" ] && [ "$(cat "$out/VERSION" 2>/dev/null)" = "$version" ]; then
    exit 0
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$(dirname "${BASH_SOURCE[0]}")/fetch-debian-source.sh" cpp-httplib "$version" "$work/download"

orig="$(ls "$work"/download/cpp-httplib_"$upstream".orig.tar.*)"
mkdir -p "$work/unpacked" "$out"
tar -xf "$orig" -C "$work/unpacked"
header="$(find "$work/unpacked" -maxdepth 2 -name httplib.h | head -n1)"
[ -n "$header" ] || {
    echo "httplib.h não está em $orig" >&2
    exit 1
}
cp "$header" "$out/httplib.h"
printf '%s\n' "$version" >"$out/VERSION"
echo "cpp-httplib $version: $out/httplib.h ($(wc -l <"$out/httplib.h") linhas)"
