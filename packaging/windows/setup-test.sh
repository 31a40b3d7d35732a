#!/usr/bin/env bash
# The Windows setup as a shop's IT runs it, under Wine: TallyraSetup-VERSION.exe made with
# makensis, installed silently; the service registered and running in Wine's service manager
# and its console answering over HTTPS to the manager the setup created; a second setup of a
# newer version keeping the ini and the certificate's fingerprint; the uninstaller removing
# the service and the program and keeping the data folder. Prints how long the install took to
# a serving console and the service's idle memory.
#
#   packaging/windows/setup-test.sh WIN_BUILD [WIN_BUILD_32]
#
# WIN_BUILD holds bin/ServerTallyra.exe and the Wine prefix (wine/) the Windows step uses; the
# setup is written to WIN_BUILD/setup. WIN_BUILD_32, when given, holds the 32-bit program the
# setup carries for a 32-bit Firebird.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
WIN_BUILD="${1:?uso: $0 PASTA_WINDOWS [PASTA_WINDOWS_32]}"
WIN_BUILD_32="${2:-}"
WINE=/usr/lib/wine/wine64
export WINEDEBUG=-all
export WINEPREFIX="${WINEPREFIX:-$WIN_BUILD/wine}"

say() { printf '\033[1m==> %s\033[0m\n' "$*"; }
fail() {
    echo "FALHOU: $*" >&2
    [ -f "$data/ServerTallyra.log" ] && tail -n 20 "$data/ServerTallyra.log" >&2
    exit 1
}

data="$WINEPREFIX/drive_c/ProgramData/Tallyra"
program="$WINEPREFIX/drive_c/Program Files/Tallyra"
version="$("$WINE" "$WIN_BUILD/bin/ServerTallyra.exe" --version | tr -d '\r' | cut -d' ' -f2)"
IFS=. read -r major minor patch <<<"$version"
newer="$major.$minor.$((patch + 1))"

say "Programa de instalação (makensis): TallyraSetup-$version.exe e, para a atualização, $newer"
mkdir -p "$WIN_BUILD/setup"
rm -f "$WIN_BUILD"/setup/TallyraSetup-*.exe
bits32=()
if [ -n "$WIN_BUILD_32" ] && [ -f "$WIN_BUILD_32/bin/ServerTallyra.exe" ]; then
    bits32=(-DBIN32="$WIN_BUILD_32/bin/ServerTallyra.exe")
fi
for v in "$version" "$newer"; do
    makensis -V1 -DVERSION="$v" -DBIN64="$WIN_BUILD/bin/ServerTallyra.exe" "${bits32[@]}" \
        -DOUTDIR="$WIN_BUILD/setup" "$ROOT/packaging/windows/TallyraSetup.nsi"
done
setup="$WIN_BUILD/setup/TallyraSetup-$version.exe"
size=$(stat -c %s "$setup")
echo "TallyraSetup-$version.exe: $((size / 1024)) KB${bits32:+ (com o programa de 32 bits)}"
[ "$size" -le $((15 * 1024 * 1024)) ] || fail "o programa de instalação passa de 15 MB"

# A prefix without an earlier installation.
"$WINE" "$WIN_BUILD/bin/ServerTallyra.exe" --remover-servico >/dev/null 2>&1 || true
"$WINE" reg delete 'HKLM\Software\Tallyra' /f >/dev/null 2>&1 || true
"$WINE" reg delete 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tallyra' /f \
    >/dev/null 2>&1 || true
rm -rf "$data" "$program"

port=$((20000 + RANDOM % 20000))
secure_port=$((port + 1))
# The console over HTTPS as the manager of the setup: the sign-in's cookie, then Início.
console_answers() {
    local cookie
    cookie="$(curl -s -o /dev/null -D - --cacert "$data/ServerTallyra.crt" \
        -H "Origin: https://localhost:$secure_port" --data 'usuario=gerente&senha=gerente-da-loja' \
        "https://localhost:$secure_port/console/entrar" 2>/dev/null |
        tr -d '\r' | sed -n 's/^[Ss]et-[Cc]ookie: \([^;]*\).*/\1/p' | head -n1)"
    [ -n "$cookie" ] || return 1
    [ "$(curl -s -o /dev/null -w '%{http_code}' --cacert "$data/ServerTallyra.crt" \
        -H "Cookie: $cookie" "https://localhost:$secure_port/console/api/inicio")" = 200 ]
}
service_state() { "$WINE" sc query Tallyra 2>/dev/null | tr -d '\r' | sed -n 's/.*STATE *: *[0-9]* *//p'; }
fingerprint() {
    openssl x509 -in "$data/ServerTallyra.crt" -noout -fingerprint -sha256 | sed 's/.*=//'
}

say "Instalação silenciosa (/S), sem Firebird neste Wine (/IGNORARBANCO)"
# Without /IGNORARBANCO the setup refuses a database it cannot reach, and installs nothing.
status=0
"$WINE" "$setup" /S '/BANCO=C:\Dados\LOJA.FDB' /USUARIO=SYSDBA /SENHA=masterkey /GERENTE=gerente \
    /SENHAGERENTE=gerente-da-loja /PORTA=$port /PORTASEGURA=$secure_port || status=$?
[ "$status" = 2 ] && [ ! -e "$program/ServerTallyra.exe" ] ||
    fail "a instalação sem banco acessível saiu com $status em vez de 2"
start=$SECONDS
"$WINE" "$setup" /S '/BANCO=C:\Dados\LOJA.FDB' /USUARIO=SYSDBA /SENHA=masterkey /GERENTE=gerente \
    /SENHAGERENTE=gerente-da-loja /PORTA=$port /PORTASEGURA=$secure_port /IGNORARBANCO ||
    fail "a instalação silenciosa saiu com $?"
for _ in $(seq 1 150); do console_answers && break; sleep 0.2; done
console_answers || fail "o console não respondeu pelo HTTPS ao gerente da instalação"
echo "Instalado e o console respondendo em $((SECONDS - start)) s"
[ "$(service_state)" = RUNNING ] || fail "o serviço não está em execução: $(service_state)"
grep -q 'Procurada em:' "$data/ServerTallyra.log" ||
    fail "o log não diz onde o cliente do Firebird foi procurado"
[ -f "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Tallyra/Tallyra — Console.url" ] ||
    fail "falta o atalho Tallyra — Console no menu Iniciar"
echo "Serviço Tallyra em execução; o gerente entrou no console pelo HTTPS"

# Idle: a few seconds after the last request, the search copy's retries aside.
sleep 3
pid="$(pgrep -f 'Tallyra.ServerTallyra.exe --servico' | head -n1 || true)"
if [ -n "$pid" ]; then
    # Resident in all (Wine's own libraries included), and the service's own memory alone.
    echo "Memória do serviço parado no Wine: $(awk '/VmRSS/ {print int($2 / 1024)}' "/proc/$pid/status") MB residentes, $(awk '/RssAnon/ {print int($2 / 1024)}' "/proc/$pid/status") MB próprios (RssAnon)"
fi

ini_before="$(sha256sum <"$data/ServerTallyra.ini")"
fingerprint_before="$(fingerprint)"
say "Atualização para $newer, silenciosa e sem respostas"
"$WINE" "$WIN_BUILD/setup/TallyraSetup-$newer.exe" /S || fail "a atualização saiu com $?"
for _ in $(seq 1 150); do console_answers && break; sleep 0.2; done
console_answers || fail "o console não respondeu depois da atualização"
[ "$(sha256sum <"$data/ServerTallyra.ini")" = "$ini_before" ] || fail "a atualização mudou o ini"
[ "$(fingerprint)" = "$fingerprint_before" ] || fail "a atualização mudou o certificado"
"$WINE" reg query 'HKLM\Software\Tallyra' /v Version 2>/dev/null | grep -q "$newer" ||
    fail "a versão registrada não é $newer"
grep -q '^.* Serviço parado\.' "$data/ServerTallyra.log" ||
    fail "o serviço não terminou em ordem ao ser parado para a atualização"
echo "Atualizado: ini e impressão digital mantidos ($fingerprint_before)"

say "Desinstalação silenciosa"
"$WINE" "$program/Desinstalar.exe" /S
# The uninstaller runs from a copy of itself and returns at once: wait for its work.
for _ in $(seq 1 300); do
    [ -z "$(service_state)" ] && [ ! -e "$program/ServerTallyra.exe" ] && break
    sleep 0.2
done
[ -z "$(service_state)" ] || fail "o serviço continua registrado: $(service_state)"
[ ! -e "$program/ServerTallyra.exe" ] || fail "o programa continua instalado"
[ -f "$data/ServerTallyra.ini" ] && [ -f "$data/ServerTallyra.crt" ] ||
    fail "a desinstalação apagou a pasta de dados"
echo "Serviço e programa removidos; a pasta de dados ficou"
rm -rf "$data"
