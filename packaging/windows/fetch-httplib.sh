#!/usr/bin/env bash
# Puts the full single-header cpp-httplib of the version installed here (Debian's
# libcpp-httplib-dev ships only the declarations; the rest is in its Linux library) into
# DIR/httplib.h, taken from Debian's source package of that version through apt, whose
# signed indexes vouch for it. The machine's apt settings are left alone: the source index
# goes to a private folder.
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
mkdir -p "$work/sources.list.d" "$work/lists/partial" "$work/download"
# apt downloads as its own user where it can.
chmod 755 "$work"
if [ "$(id -u)" -eq 0 ] && getent passwd _apt >/dev/null; then
    chown _apt "$work/lists/partial" "$work/download"
fi
# The machine's own Debian archives, as source archives.
for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    sed 's/^Types:.*/Types: deb-src/' "$f" >"$work/sources.list.d/$(basename "$f")"
done
if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"$work/sources.list.d/main.list"
fi
apt_private=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$work/sources.list.d"
    -o "Dir::State::Lists=$work/lists" -o "Debug::NoLocking=1")
apt-get "${apt_private[@]}" -qq update
(cd "$work/download" && apt-get "${apt_private[@]}" -qq source --download-only \
    "cpp-httplib=$version" >/dev/null)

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
