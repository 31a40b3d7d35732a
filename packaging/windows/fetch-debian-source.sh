#!/usr/bin/env bash
# Downloads Debian's source package PACKAGE at VERSION (its .dsc and tarballs) into DIR, through
# apt, whose signed indexes vouch for it; an empty VERSION takes the newest the machine's
# archives hold and serve (security updates included; an archive that lists a version it no
# longer serves is passed over for the next). The machine's apt settings are left alone: the
# source index goes to a private folder.
#
#   packaging/windows/fetch-debian-source.sh PACKAGE VERSION DIR
#   packaging/windows/fetch-debian-source.sh --versions PACKAGE
#
# The second form only lists the versions the archives name, newest first, without downloading
# (some may not be served: the first form passes over those).
set -euo pipefail

list_only=0
if [ "${1:-}" = --versions ]; then
    list_only=1
    set -- "${2:?uso: $0 --versions PACOTE}" "" "$(mktemp -d)"
    trap 'rm -rf "$3"' EXIT
fi
package="${1:?uso: $0 PACOTE VERSAO PASTA}"
version="${2?uso: $0 PACOTE VERSAO PASTA}"
out="${3:?uso: $0 PACOTE VERSAO PASTA}"

work="$(mktemp -d)"
trap 'rm -rf "$work"; [ "$list_only" = 0 ] || rm -rf "$out"' EXIT
mkdir -p "$work/sources.list.d" "$work/lists/partial" "$out"
# apt downloads as its own user where it can.
chmod 755 "$work"
if [ "$(id -u)" -eq 0 ] && getent passwd _apt >/dev/null; then
    chown _apt "$work/lists/partial" "$out"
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
if [ "$list_only" = 1 ]; then
    apt-cache "${apt_private[@]}" showsrc "$package" | sed -n 's/^Version: //p' | sort -u -V -r
    exit 0
fi
if [ -n "$version" ]; then
    versions=("$version")
else
    mapfile -t versions < <(apt-cache "${apt_private[@]}" showsrc "$package" |
        sed -n 's/^Version: //p' | sort -u -V -r)
fi
for v in "${versions[@]}"; do
    if (cd "$out" && apt-get "${apt_private[@]}" -qq source --download-only "$package=$v" \
        >/dev/null 2>&1); then
        exit 0
    fi
    echo "$package $v: não foi possível baixar; tentando a versão anterior" >&2
    find "$out" -maxdepth 1 -name "${package}_*" -delete
done
echo "$package: nenhuma versão do pacote-fonte pôde ser baixada" >&2
exit 1
