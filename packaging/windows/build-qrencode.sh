#!/usr/bin/env bash
# Builds libqrencode for the Windows cross-build (Debian has none for mingw-w64) from Debian's
# own source package of the version installed here (libqrencode-dev: the Linux build's QR codes
# come from the same code), with Debian's patches applied, through its own CMake build: the
# static library only, without the qrencode program (which needs libpng) and without tests.
#
# Each build is kept in a cache folder outside the clone, shared by every clone, CI run and
# session of the machine: CACHE/qrencode-VERSION-OPTIONS (OPTIONS a hash of the options and the
# compiler), the header in include/, the library in lib/, the version and options in BUILT.
# LINK is made a symbolic link to the build used. A lock keeps two runs from building the same
# one together. Without network, the newest build in the cache with these options is used.
#
#   packaging/windows/build-qrencode.sh CACHE LINK [ARCH]
#
# ARCH is x86_64 (the default) or i686, each with its own key in the cache.
set -euo pipefail

cache="${1:?uso: $0 CACHE LIGACAO}"
link="${2:?uso: $0 CACHE LIGACAO}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
arch="${3:-x86_64}"
prefix=$arch-w64-mingw32
options=(-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DWITH_TOOLS=OFF -DWITH_TESTS=OFF
    -DWITHOUT_PNG=ON)
key="$( (printf '%s\n' "${options[*]}"; $prefix-gcc-posix -dumpversion 2>/dev/null || true
    [ "$arch" = x86_64 ] || echo "$arch") | sha256sum | cut -c1-12)"
mkdir -p "$cache"
exec 9>"$cache/qrencode.lock"
flock 9

built() { [ -f "$1/lib/libqrencode.a" ] && [ "$(cut -d' ' -f2- "$1/BUILT" 2>/dev/null)" = "${options[*]}" ]; }
use() {
    ln -sfn "$1" "$link.tmp" && mv -T "$link.tmp" "$link"
    echo "libqrencode para Windows: $1 (pacote-fonte qrencode $(cut -d' ' -f1 "$1/BUILT"))"
    exit 0
}

# The version the Linux build uses; without the package installed, the newest in the archives.
version="$(dpkg-query -W -f='${source:Version}' libqrencode-dev 2>/dev/null || true)"
if [ -n "$version" ]; then
    built "$cache/qrencode-$version-$key" && use "$cache/qrencode-$version-$key"
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Debian's part (its patches) where the archive serves it, else the upstream tarball alone.
debian_part=1
if ! "$here/fetch-debian-source.sh" qrencode "$version" "$work/download" 2>"$work/fetch.log"; then
    debian_part=0
    rm -rf "$work/download"
    if ! "$here/fetch-debian-source.sh" --orig qrencode "$version" "$work/download" \
        2>>"$work/fetch.log"; then
        newest="$(ls -d "$cache"/qrencode-*-"$key" 2>/dev/null | sort -V | tail -n1 || true)"
        if [ -n "$newest" ] && built "$newest"; then
            echo "Sem acesso aos arquivos do Debian: usando a compilação guardada"
            use "$newest"
        fi
        cat "$work/fetch.log" >&2
        echo "Sem acesso aos arquivos do Debian e sem libqrencode compilada em $cache" >&2
        exit 1
    fi
fi
dsc="$(ls "$work"/download/qrencode_*.dsc)"
version="$(sed -n 's/^Version: //p' "$dsc")"
out="$cache/qrencode-$version-$key"
built "$out" && use "$out"
if [ "$debian_part" = 1 ]; then
    dpkg-source --no-check -x "$dsc" "$work/qrencode" >/dev/null
else
    echo "qrencode $version: o arquivo não serve a parte do Debian; compilando o código original"
    mkdir -p "$work/qrencode"
    tar -xf "$(ls "$work"/download/qrencode_*.orig.tar.*)" -C "$work/qrencode" --strip-components=1
fi

# Installed under a temporary name and renamed, so a build cut short is never taken for done.
final="$out"
out="$out.tmp$$"
rm -rf "$out"
trap 'rm -rf "$work" "$out"' EXIT
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache); fi
log="$work/build.log"
if ! cmake -S "$work/qrencode" -B "$work/build" \
    -DCMAKE_TOOLCHAIN_FILE="$here/mingw-w64-$arch.cmake" "${launcher[@]}" "${options[@]}" \
    >"$log" 2>&1 || ! cmake --build "$work/build" -j"$(nproc)" --target qrencode >>"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "A compilação da libqrencode falhou" >&2
    exit 1
fi
mkdir -p "$out/include" "$out/lib"
cp "$work/qrencode/qrencode.h" "$out/include/"
cp "$(find "$work/build" -name 'libqrencode*.a' | head -n1)" "$out/lib/libqrencode.a"
printf '%s %s\n' "$version" "${options[*]}" >"$out/BUILT"
rm -rf "$final"
mv -T "$out" "$final"
echo "libqrencode para Windows do pacote-fonte qrencode $version do Debian compilada"
use "$final"
