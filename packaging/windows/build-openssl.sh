#!/usr/bin/env bash
# Builds OpenSSL for the Windows cross-build (Debian has none for mingw-w64) from Debian's own
# source package, the newest the machine's archives hold (security updates included: the
# version installed here may no longer be in the archive), with Debian's patches applied.
# The two static libraries only (libcrypto with its built-in providers, and libssl: not the
# programs, their helper library or the tests), without loadable modules and without the
# ciphers and protocols TLS 1.2/1.3 between the service and its handhelds never uses.
#
# Each build is kept in a cache folder outside the clone, shared by every clone, CI run and
# session of the machine: CACHE/openssl-VERSION-OPTIONS (OPTIONS a hash of the options below),
# headers in include/, libraries in lib/, the version and options in BUILT. LINK is made a
# symbolic link to the build used. The newest version the archives name whose build is in the
# cache is used without building; a newer one the archives serve is built (once, whoever asks
# first: a lock keeps two runs from building it together). Without network, the newest build
# in the cache with these options is used.
#
#   packaging/windows/build-openssl.sh CACHE LINK [ARCH]
#
# ARCH is x86_64 (the default) or i686 (32-bit Windows, for shops whose Firebird is 32-bit); a
# build for i686 has its own key, so both live side by side in the cache.
set -euo pipefail

cache="${1:?uso: $0 CACHE LIGACAO}"
link="${2:?uso: $0 CACHE LIGACAO}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
arch="${3:-x86_64}"
prefix=$arch-w64-mingw32
case "$arch" in
x86_64) target=mingw64 ;;
i686) target=mingw ;;
*) echo "Arquitetura desconhecida: $arch (x86_64 ou i686)" >&2; exit 2 ;;
esac
options=(no-shared no-tests no-module no-legacy no-engine no-dso no-comp
    no-ssl3 no-dtls no-srp no-srtp no-sctp no-ocsp no-ct no-cms no-ts no-async no-gost
    no-idea no-mdc2 no-rc2 no-rc4 no-rc5 no-bf no-cast no-camellia no-seed no-aria no-sm2
    no-sm3 no-sm4 no-whirlpool no-ui-console)
# The 32-bit assembly does not assemble with mingw-w64's binutils (a GOT relocation it cannot
# represent); the C code serves a shop's handful of handhelds as well.
if [ "$arch" = i686 ]; then options+=(no-asm); fi
# The options and how they are built: another compiler gives another key too, and so does
# another architecture (x86_64 keeps the key it always had).
key="$( (printf '%s\n' "${options[*]}"; $prefix-gcc-posix -dumpversion 2>/dev/null || true
    [ "$arch" = x86_64 ] || echo "$arch") | sha256sum | cut -c1-12)"
mkdir -p "$cache"
exec 9>"$cache/openssl.lock"
flock 9

built() { [ -f "$1/lib/libssl.a" ] && [ "$(cut -d' ' -f2- "$1/BUILT" 2>/dev/null)" = "${options[*]}" ]; }
use() {
    ln -sfn "$1" "$link.tmp" && mv -T "$link.tmp" "$link"
    echo "OpenSSL para Windows: $1 (pacote-fonte openssl $(cut -d' ' -f1 "$1/BUILT"))"
    exit 0
}

if ! versions="$("$here/fetch-debian-source.sh" --versions openssl 2>/dev/null)" || [ -z "$versions" ]; then
    newest="$(ls -d "$cache"/openssl-*-"$key" 2>/dev/null | sort -V | tail -n1)"
    if [ -n "$newest" ] && built "$newest"; then
        echo "Sem acesso aos arquivos do Debian: usando a compilação guardada"
        use "$newest"
    fi
    echo "Sem acesso aos arquivos do Debian e sem OpenSSL compilado em $cache" >&2
    exit 1
fi
# The newest version the archives name that is built already; a newer one is tried first.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for version in $versions; do
    out="$cache/openssl-$version-$key"
    built "$out" && use "$out"
    if "$here/fetch-debian-source.sh" openssl "$version" "$work/download" 2>/dev/null; then
        break
    fi
    echo "openssl $version: não servido pelos arquivos; tentando a versão anterior" >&2
    rm -rf "$work/download"
done
[ -d "$work/download" ] || { echo "Nenhuma versão do pacote-fonte openssl pôde ser baixada" >&2; exit 1; }
dsc="$(ls "$work"/download/openssl_*.dsc)"
version="$(sed -n 's/^Version: //p' "$dsc")"
out="$cache/openssl-$version-$key"
# The upstream sources with Debian's patches, as Debian builds them.
dpkg-source --no-check -x "$dsc" "$work/openssl" >/dev/null
cd "$work/openssl"
compiler="$prefix-gcc-posix"
if command -v ccache >/dev/null; then compiler="ccache $compiler"; fi
log="$work/build.log"
# Installed under a temporary name and renamed, so a build cut short is never taken for done.
final="$out"
out="$out.tmp$$"
rm -rf "$out"
trap 'rm -rf "$work" "$out"' EXIT
# The compiler's warnings on OpenSSL's own code go to the log, shown only if the build fails.
if ! ./Configure "$target" "${options[@]}" --prefix="$out" --libdir=lib \
    CC="$compiler" AR="$prefix-ar" RANLIB="$prefix-ranlib" RC="$prefix-windres" >"$log" 2>&1 ||
    ! make build_generated >>"$log" 2>&1 || ! make -j"$(nproc)" libcrypto.a libssl.a >>"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "A compilação do OpenSSL falhou" >&2
    exit 1
fi
mkdir -p "$out/include/openssl" "$out/lib"
cp include/openssl/*.h "$out/include/openssl/"
cp libcrypto.a libssl.a "$out/lib/"
printf '%s %s\n' "$version" "${options[*]}" >"$out/BUILT"
rm -rf "$final"
mv -T "$out" "$final"
echo "OpenSSL para Windows do pacote-fonte openssl $version do Debian compilado ($(du -sh "$final/lib" | cut -f1) de bibliotecas)"
use "$final"
