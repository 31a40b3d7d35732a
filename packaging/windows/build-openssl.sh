#!/usr/bin/env bash
# Builds OpenSSL for the Windows cross-build (Debian has none for mingw-w64) from Debian's own
# source package, the newest the machine's archives hold (security updates included: the
# version installed here may no longer be in the archive), with Debian's patches applied.
# The two static libraries only (libcrypto with its built-in providers, and libssl: not the
# programs, their helper library or the tests), without loadable modules and without the
# ciphers and protocols TLS 1.2/1.3 between the service and its handhelds never uses. Installs headers and libraries into DIR
# (DIR/include, DIR/lib), with the version and options in DIR/BUILT. A later run with the same
# options uses that build without going to the network; removing DIR takes the archives'
# newest version again.
#
#   packaging/windows/build-openssl.sh DIR
set -euo pipefail

out="${1:?uso: $0 PASTA}"
prefix=x86_64-w64-mingw32
options=(no-shared no-tests no-module no-legacy no-engine no-dso no-comp
    no-ssl3 no-dtls no-srp no-srtp no-sctp no-ocsp no-ct no-cms no-ts no-async no-gost
    no-idea no-mdc2 no-rc2 no-rc4 no-rc5 no-bf no-cast no-camellia no-seed no-aria no-sm2
    no-sm3 no-sm4 no-whirlpool no-ui-console)
if [ -f "$out/lib/libssl.a" ] && [ "$(cut -d' ' -f2- "$out/BUILT" 2>/dev/null)" = "${options[*]}" ]; then
    echo "OpenSSL para Windows: $out (pacote-fonte openssl $(cut -d' ' -f1 "$out/BUILT"))"
    exit 0
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$(dirname "${BASH_SOURCE[0]}")/fetch-debian-source.sh" openssl "" "$work/download"
dsc="$(ls "$work"/download/openssl_*.dsc)"
version="$(sed -n 's/^Version: //p' "$dsc")"
# The upstream sources with Debian's patches, as Debian builds them.
dpkg-source --no-check -x "$dsc" "$work/openssl" >/dev/null
cd "$work/openssl"
compiler="$prefix-gcc-posix"
if command -v ccache >/dev/null; then compiler="ccache $compiler"; fi
rm -rf "$out"
log="$work/build.log"
# The compiler's warnings on OpenSSL's own code go to the log, shown only if the build fails.
if ! ./Configure mingw64 "${options[@]}" --prefix="$out" --libdir=lib \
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
echo "OpenSSL para Windows do pacote-fonte openssl $version do Debian: $out ($(du -sh "$out/lib" | cut -f1) de bibliotecas)"
