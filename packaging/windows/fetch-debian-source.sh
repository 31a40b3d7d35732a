#!/usr/bin/env bash
# Downloads Debian's source package PACKAGE at VERSION (its .dsc and tarballs) into DIR, through
# apt, whose signed indexes vouch for it; an empty VERSION takes the newest the machine's
# archives hold and serve (security updates included; an archive that lists a version it no
# longer serves is passed over for the next). The machine's apt settings are left alone: the
# source index goes to a private folder.
#
#   packaging/windows/fetch-debian-source.sh PACKAGE VERSION DIR
#   packaging/windows/fetch-debian-source.sh --versions PACKAGE
#   packaging/windows/fetch-debian-source.sh --orig PACKAGE VERSION DIR
#
# The second form only lists the versions the archives name, newest first, without downloading
# (some may not be served: the first form passes over those). The third takes the upstream
# sources alone (the .dsc and the .orig tarball, checked against the .dsc's SHA-256, which apt
# checked against the signed index) when an archive serves those but not Debian's own part.
set -euo pipefail

list_only=0
orig_only=0
if [ "${1:-}" = --orig ]; then
    orig_only=1
    shift
fi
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
    if [ "$orig_only" = 1 ]; then
        (cd "$out" && apt-get "${apt_private[@]}" -qq source --download-only "$package=$v" \
            >/dev/null 2>&1) || true
        dsc="$(ls "$out"/"${package}"_*.dsc 2>/dev/null | head -n1 || true)"
        if [ -n "$dsc" ]; then
            # Each upstream tarball the .dsc names, with its SHA-256.
            ok=1
            while read -r sum _ name; do
                case "$name" in *.orig*.tar.*) ;; *) continue ;; esac
                [ -f "$out/$name" ] && [ "$(sha256sum "$out/$name" | cut -d' ' -f1)" = "$sum" ] ||
                    ok=0
            done < <(sed -n '/^Checksums-Sha256:/,/^[^ ]/p' "$dsc" | sed -n 's/^ //p')
            [ "$ok" = 1 ] && ls "$out"/*.orig*.tar.* >/dev/null 2>&1 && exit 0
        fi
    elif (cd "$out" && apt-get "${apt_private[@]}" -qq source --download-only "$package=$v" \
        >/dev/null 2>&1); then
        exit 0
    fi
    echo "$package $v: não foi possível baixar; tentando a versão anterior" >&2
    find "$out" -maxdepth 1 -name "${package}_*" -delete
done
echo "$package: nenhuma versão do pacote-fonte pôde ser baixada" >&2
exit 1
