#!/usr/bin/env bash
# The server core for Windows x86-64: cross-built with Debian's mingw-w64 (CMake preset
# windows-core, in build-windows/) with OpenSSL and libqrencode built from Debian's source
# packages for its HTTPS and the console's QR codes, its database-free tests run under Wine, a
# password hash made by either platform's build checked by the other's, and the headless
# service asked over HTTP and HTTPS, its console's sign-in included. Then ServerTallyra.exe for
# 32-bit Windows (a shop whose Firebird is 32-bit), and the setup program that carries both,
# installed, upgraded and uninstalled under Wine (setup-test.sh).
#
#   packaging/windows/build-and-test.sh [LINUX_BUILD_DIR]
#
# The hash check needs the Linux build (ServerTallyra and the suite test_service_host) in
# LINUX_BUILD_DIR (default build/); without it the check is left out and says so.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
LINUX_BUILD="${1:-$ROOT/build}"
WIN_BUILD="$ROOT/build-windows"
# ccache for the cross-build too: its files beside the OpenSSL builds when a cache folder is given.
if [ -n "${TALLYRA_CACHE:-}" ]; then export CCACHE_DIR="${CCACHE_DIR:-$TALLYRA_CACHE/ccache}"; fi
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver
export WINEDEBUG=-all
# A Wine of its own in the build folder, kept running while the programs run: starting it for
# each program costs seconds.
export WINEPREFIX="$WIN_BUILD/wine"

say() { printf '\033[1m==> %s\033[0m\n' "$*"; }
fail() {
    echo "FALHOU: $*" >&2
    exit 1
}

say "cpp-httplib completo para Windows"
"$ROOT/packaging/windows/fetch-httplib.sh" "$WIN_BUILD/httplib"

# OpenSSL is built once per version and options into a cache folder outside the clone, which
# every clone, CI run and session of the machine shares.
cache="${TALLYRA_CACHE:-/var/cache/tallyra}"
if ! mkdir -p "$cache" 2>/dev/null || [ ! -w "$cache" ]; then
    cache="${XDG_CACHE_HOME:-$HOME/.cache}/tallyra"
fi
say "OpenSSL para Windows (HTTPS do serviço), guardado em $cache"
mkdir -p "$WIN_BUILD"
"$ROOT/packaging/windows/build-openssl.sh" "$cache" "$WIN_BUILD/openssl"
say "libqrencode para Windows (códigos QR do console), guardada em $cache"
"$ROOT/packaging/windows/build-qrencode.sh" "$cache" "$WIN_BUILD/qrencode"

say "Compilando o núcleo do servidor para Windows em $WIN_BUILD"
cd "$ROOT"
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    [ -n "${CCACHE_BASEDIR:-}" ] || [ -n "$(ccache -k base_dir 2>/dev/null)" ] ||
        export CCACHE_BASEDIR="$ROOT"
fi
cmake --preset windows-core "${launcher[@]}" >/dev/null
cmake --build --preset windows-core

say "Testes do núcleo no Wine"
mkdir -p "$WINEPREFIX"
# A server already running for this prefix (an earlier run's) is used as it is.
"$WINESERVER" -p 2>/dev/null || true
trap '"$WINESERVER" -k 2>/dev/null || true' EXIT
"$WINE" cmd /c exit 2>/dev/null || true
ctest --preset windows-core

# run_foreign_hash_test PROGRAM... : the suite's check of a hash made by the other platform,
# which must run, not be skipped.
run_foreign_hash_test() {
    local out
    out="$(TALLYRA_FOREIGN_HASH="$hash" TALLYRA_FOREIGN_PASSWORD="$password" \
        "$@" --gtest_filter=PasswordHash.AcceptsAHashMadeByTheOtherPlatform 2>&1)" || {
        printf '%s\n' "$out"
        return 1
    }
    if ! grep -q '\[  PASSED  \] 1 test' <<<"$out" || grep -q 'SKIPPED' <<<"$out"; then
        printf '%s\n' "$out"
        return 1
    fi
}

if [ -x "$LINUX_BUILD/bin/ServerTallyra" ] && [ -x "$LINUX_BUILD/tests/test_service_host" ]; then
    say "Hash de senha: Linux -> Windows e Windows -> Linux"
    # ASCII only: Wine hands the environment to a Windows program in its ANSI code page.
    password="Coletor-Cruzado-2026"
    hash="$(printf '%s\n' "$password" | "$LINUX_BUILD/bin/ServerTallyra" --hash-password)"
    run_foreign_hash_test "$WINE" "$WIN_BUILD/tests/test_service_host.exe" ||
        fail "o Windows recusou o hash do Linux: $hash"
    echo "Windows aceita o hash do ServerTallyra do Linux: $hash"
    hash="$(printf '%s\n' "$password" | "$WINE" "$WIN_BUILD/bin/ServerTallyra.exe" --hash-password |
        tr -d '\r')"
    run_foreign_hash_test "$LINUX_BUILD/tests/test_service_host" ||
        fail "o Linux recusou o hash do Windows: $hash"
    echo "Linux aceita o hash do Windows: $hash"
else
    say "Sem a compilação Linux em $LINUX_BUILD: verificação cruzada do hash omitida"
fi

# The status line of the root page asked for with the smoke test's credentials.
status_line() {
    (
        exec 3<>"/dev/tcp/127.0.0.1/$1" || exit 0
        printf 'GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\nAuthorization: Basic %s\r\n\r\n' \
            "$(printf coletor:fumaca | base64)" >&3
        head -n1 <&3 | tr -d '\r'
    ) 2>/dev/null
}

say "ServerTallyra.exe no Wine: versão e serviço sem janela"
version="$("$WINE" "$WIN_BUILD/bin/ServerTallyra.exe" --version | tr -d '\r')"
[[ "$version" == ServerTallyra\ * ]] || fail "--version respondeu: $version"
echo "$version"
smoke="$(mktemp -d)"
port=$((20000 + RANDOM % 20000))
secure_port=$((port + 1))
smoke_hash="$(printf 'fumaca\n' | "$WINE" "$WIN_BUILD/bin/ServerTallyra.exe" --hash-password | tr -d '\r')"
manager_hash="$(printf 'gerente-fumaca\n' | "$WINE" "$WIN_BUILD/bin/ServerTallyra.exe" --hash-password |
    tr -d '\r')"
printf '[Servico]\r\nUser_Name=coletor\r\nPassword=%s\r\nPort=%s\r\nPortaSegura=%s\r\n' \
    "$smoke_hash" "$port" "$secure_port" >"$smoke/ServerTallyra.ini"
printf '[Gerentes]\r\ngerente=%s\r\n' "$manager_hash" >>"$smoke/ServerTallyra.ini"
(cd "$smoke" && exec "$WINE" "$WIN_BUILD/bin/ServerTallyra.exe" --headless >"$smoke/log.txt" 2>&1) &
server=$!
answer=""
for _ in $(seq 1 100); do
    answer="$(status_line "$port" | cut -d' ' -f2)"
    [ "$answer" = 200 ] && break
    sleep 0.2
done
# Over HTTPS, trusting only the certificates the service made beside its ini on this first start;
# its authority's fingerprint is the one the service printed and the one --fingerprint reads.
secure_answer="$(curl -s -o /dev/null -w '%{http_code}' --cacert "$smoke/ServerTallyra.crt" \
    -u coletor:fumaca "https://localhost:$secure_port/" 2>/dev/null || true)"
printed="$(tr -d '\r' <"$smoke/log.txt" | sed -n 's/^Impressão digital: //p')"
read_back="$(cd "$smoke" && "$WINE" "$WIN_BUILD/bin/ServerTallyra.exe" --fingerprint | tr -d '\r')"
on_disk="$(openssl x509 -in "$smoke/ServerTallyra-ca.crt" -noout -fingerprint -sha256 2>/dev/null |
    sed 's/.*=//; s/://g' | sed 's/\(....\)/\1 /g; s/ $//')"
# The console, as a browser on the same machine meets it: the sign-in page, a manager's sign-in
# answered with the session's cookie, and the first page's data with that cookie.
console_page="$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/console/entrar.html" \
    2>/dev/null || true)"
sign_in="$(curl -s -o /dev/null -D - -H "Origin: http://127.0.0.1:$port" \
    --data 'usuario=gerente&senha=gerente-fumaca' "http://127.0.0.1:$port/console/entrar" \
    2>/dev/null | tr -d '\r' || true)"
cookie="$(sed -n 's/^[Ss]et-[Cc]ookie: \([^;]*\).*/\1/p' <<<"$sign_in" | head -n1)"
inicio="$(curl -s -w '\n%{http_code}' -H "Cookie: $cookie" "http://127.0.0.1:$port/console/api/inicio" \
    2>/dev/null || true)"
kill -KILL "$server" 2>/dev/null || true
wait "$server" 2>/dev/null || true
if [ "$console_page" != 200 ] || [ -z "$cookie" ] || [ "$(tail -n1 <<<"$inicio")" != 200 ] ||
    ! grep -q '"ligado": *true' <<<"$inicio"; then
    cat "$smoke/log.txt" >&2
    printf 'entrar.html: %s\nentrar: %s\napi/inicio: %s\n' "$console_page" "$sign_in" "$inicio" >&2
    rm -rf "$smoke"
    fail "o console do serviço sem janela não respondeu como devia"
fi
if [ "$answer" != 200 ] || [ "$secure_answer" != 200 ]; then
    cat "$smoke/log.txt" >&2
    rm -rf "$smoke"
    fail "o serviço sem janela não respondeu (HTTP $answer, HTTPS $secure_answer)"
fi
if [ -z "$printed" ] || [ "$read_back" != "Impressão digital: $printed" ] ||
    [ "$on_disk" != "$printed" ]; then
    rm -rf "$smoke"
    fail "impressões digitais diferentes: registro \"$printed\", --fingerprint \"$read_back\", arquivo \"$on_disk\""
fi
echo "O serviço sem janela respondeu na porta $port (HTTP) e na $secure_port (HTTPS) com as credenciais do ini"
echo "Certificado feito no primeiro início; $read_back"
echo "Console: entrar.html servida, o gerente entrou com o cookie da sessão e api/inicio respondeu 200"
rm -rf "$smoke"

# The 32-bit program: its own OpenSSL and libqrencode (built once into the cache, like the
# 64-bit ones), and only the program itself, whose code the 64-bit suites have just tried.
WIN_BUILD_32="$ROOT/build-windows-32"
say "ServerTallyra.exe de 32 bits (Firebird de 32 bits)"
mkdir -p "$WIN_BUILD_32"
"$ROOT/packaging/windows/build-openssl.sh" "$cache" "$WIN_BUILD_32/openssl" i686
"$ROOT/packaging/windows/build-qrencode.sh" "$cache" "$WIN_BUILD_32/qrencode" i686
cmake --preset windows-core-32 "${launcher[@]}" >/dev/null
cmake --build --preset windows-core-32 --target ServerTallyra
# 32-bit programs need wine32, and a kernel that runs 32-bit Linux programs for its loader;
# where either is missing the program is built and carried by the setup, not run.
if version32="$(/usr/lib/wine/wine "$WIN_BUILD_32/bin/ServerTallyra.exe" --version 2>/dev/null |
    tr -d '\r')"; then
    [ "$version32" = "$version" ] || fail "o programa de 32 bits respondeu: $version32"
    echo "$version32 (32 bits) no wine32"
else
    echo "wine32 não executa aqui (núcleo sem programas de 32 bits?): o programa de 32 bits foi" \
        "compilado ($(file -b "$WIN_BUILD_32/bin/ServerTallyra.exe" | cut -d, -f1)), não executado"
fi

"$ROOT/packaging/windows/setup-test.sh" "$WIN_BUILD" "$WIN_BUILD_32"
