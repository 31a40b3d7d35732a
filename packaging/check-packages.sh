#!/usr/bin/env bash
# Checks the Debian packages built by `./tallyra package` on this machine, as root:
# lintian finds no error; both install; the programs answer --version; the system service's
# unit passes systemd-analyze (where installed) and its command starts as the service would
# (user tallyra, settings from /etc/tallyra) and stops on SIGTERM, making its HTTPS certificate
# beside the settings (key for user tallyra only) and keeping it across a restart and a
# reinstallation; purging removes every file the packages installed, the settings made at
# installation, the certificate and the service's enablement.
#
#   packaging/check-packages.sh tallyra-server_*.deb tallyra-coletor_*.deb
set -euo pipefail

say() { printf '\033[1m==> %s\033[0m\n' "$*"; }
fail() {
    echo "FALHOU: $*" >&2
    exit 1
}

[ "$(id -u)" -eq 0 ] || fail "execute como root"
[ "$#" -gt 0 ] || fail "nenhum pacote dado"
debs=()
for deb in "$@"; do
    [ -f "$deb" ] || fail "pacote inexistente: $deb"
    debs+=("$(realpath "$deb")")
done
names=()
for deb in "${debs[@]}"; do names+=("$(dpkg-deb -f "$deb" Package)"); done
version="$(dpkg-deb -f "${debs[0]}" Version)"

unit=/lib/systemd/system/tallyra-server.service
ini=/etc/tallyra/ServerTallyra.ini
wants=/etc/systemd/system/multi-user.target.wants/tallyra-server.service
has_server=false
for n in "${names[@]}"; do [ "$n" = tallyra-server ] && has_server=true; done

# The unit's command, run as the unit runs it (its user, its working folder, so the settings
# installed in /etc/tallyra), until SIGTERM.
try_service_command() {
    local exec_start workdir user log pid
    exec_start="$(sed -n 's/^ExecStart=//p' "$unit")"
    workdir="$(sed -n 's/^WorkingDirectory=//p' "$unit")"
    user="$(sed -n 's/^User=//p' "$unit")"
    log="$(mktemp)"
    # shellcheck disable=SC2086 # ExecStart is a command line of words
    (cd "$workdir" && exec setpriv --reuid="$user" --regid="$user" --init-groups $exec_start) \
        >"$log" 2>&1 &
    pid=$!
    for _ in $(seq 1 100); do
        grep -q "Serviço ativo" "$log" && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    grep -q "Serviço ativo" "$log" || {
        cat "$log"
        kill "$pid" 2>/dev/null || true
        fail "o serviço não iniciou"
    }
    kill -TERM "$pid"
    wait "$pid" || {
        cat "$log"
        fail "o serviço terminou com erro após SIGTERM"
    }
    grep -q "Serviço parado" "$log" || fail "o serviço não parou em ordem"
    sed 's/^/    /' "$log"
    service_fingerprint="$(sed -n 's/^Impressão digital: //p' "$log")"
    rm -f "$log"
}

# The certificate the service made beside its settings: its files, their owners and modes, and
# the fingerprint --fingerprint reads from them, which must be the one the service printed.
check_certificate() {
    local crt=/etc/tallyra/ServerTallyra.crt key=/etc/tallyra/ServerTallyra.key shown
    [ -n "$service_fingerprint" ] || fail "o serviço não mostrou a impressão digital"
    [ "$(stat -c '%a %U' "$key")" = "600 tallyra" ] || fail "$key: $(stat -c '%a %U %G' "$key")"
    # The service's own certificate authority, whose key is kept as the certificate's.
    local cakey=/etc/tallyra/ServerTallyra-ca.key
    [ "$(stat -c '%a %U' "$cakey")" = "600 tallyra" ] ||
        fail "$cakey: $(stat -c '%a %U %G' "$cakey")"
    if command -v openssl >/dev/null; then
        openssl verify -CAfile /etc/tallyra/ServerTallyra-ca.crt "$crt" >/dev/null ||
            fail "$crt não foi assinado pela autoridade do serviço"
    fi
    [ "$(stat -c '%U' "$crt")" = "tallyra" ] || fail "$crt: $(stat -c '%a %U %G' "$crt")"
    shown="$(cd /etc/tallyra && ServerTallyra --fingerprint)"
    [ "$shown" = "Impressão digital: $service_fingerprint" ] ||
        fail "--fingerprint disse \"$shown\", o serviço \"$service_fingerprint\""
    echo "Certificado do serviço: $crt, chave só do usuário tallyra; $shown"
}

say "lintian ${names[*]}"
lintian_out="$(lintian --fail-on error --display-info "${debs[@]}" 2>&1)" || {
    printf '%s\n' "$lintian_out"
    fail "lintian encontrou erros"
}
printf '%s\n' "${lintian_out:-(nenhuma observação)}"

say "Instalando ${names[*]}"
apt_quietly() {
    local out
    out="$(DEBIAN_FRONTEND=noninteractive apt-get -y -qq "$@" 2>&1)" || {
        printf '%s\n' "$out"
        fail "apt-get $*"
    }
}
apt_quietly install --no-install-recommends "${debs[@]}"
installed_files="$(mktemp)"
# A failed check still leaves the machine as it found it.
purged=false
cleanup() {
    rm -f "$installed_files"
    $purged || DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${names[@]}" >/dev/null 2>&1 ||
        true
}
trap cleanup EXIT
for n in "${names[@]}"; do
    dpkg-query -W -f='${Status}' "$n" | grep -q "ok installed" || fail "$n não ficou instalado"
    dpkg -L "$n" >>"$installed_files"
done

for n in "${names[@]}"; do
    case "$n" in
    tallyra-server)
        out="$(ServerTallyra --version)"
        [ "$out" = "ServerTallyra $version" ] || fail "ServerTallyra --version disse: $out"
        echo "$out"
        ;;
    tallyra-coletor)
        out="$(QT_QPA_PLATFORM=offscreen TallyraColetor --version)"
        [ "$out" = "TallyraColetor $version" ] || fail "TallyraColetor --version disse: $out"
        echo "$out"
        ;;
    esac
done

if $has_server; then
    say "Serviço tallyra-server"
    getent passwd tallyra >/dev/null || fail "usuário tallyra não foi criado"
    [ "$(stat -c '%a %U %G' "$ini")" = "640 root tallyra" ] ||
        fail "$ini: $(stat -c '%a %U %G' "$ini")"
    [ -L "$wants" ] || fail "o serviço não foi habilitado ($wants)"
    if command -v systemd-analyze >/dev/null; then
        systemd-analyze verify "$unit"
        echo "systemd-analyze verify: sem erros"
    else
        echo "systemd-analyze ausente: verificação da unit omitida"
    fi
    [ "$(stat -c '%a %U %G' /etc/tallyra)" = "1770 root tallyra" ] ||
        fail "/etc/tallyra: $(stat -c '%a %U %G' /etc/tallyra)"
    port_taken() {
        (exec 3<>/dev/tcp/127.0.0.1/8182) 2>/dev/null || (exec 3<>/dev/tcp/127.0.0.1/8183) 2>/dev/null
    }
    for _ in $(seq 1 30); do
        port_taken || break
        sleep 1
    done
    if port_taken; then
        echo "AVISO: a porta 8182 ou 8183 está ocupada por outro programa; o comando do serviço não foi executado"
    else
        # The first start makes the certificate; a restart and an upgrade keep it.
        try_service_command
        check_certificate
        first="$service_fingerprint"
        try_service_command
        [ "$service_fingerprint" = "$first" ] || fail "o certificado mudou ao reiniciar"
        apt_quietly install --reinstall --no-install-recommends "${debs[@]}"
        try_service_command
        [ "$service_fingerprint" = "$first" ] || fail "o certificado mudou ao reinstalar"
        check_certificate
        echo "O certificado ficou o mesmo depois de reiniciar e de reinstalar."
    fi
fi

say "Removendo ${names[*]} (purge)"
apt_quietly purge "${names[@]}"
purged=true
for n in "${names[@]}"; do
    if dpkg-query -W -f='${Status}' "$n" 2>/dev/null | grep -q "installed"; then
        fail "$n continua instalado"
    fi
done
# Every file (not folder) the packages installed is gone.
while read -r path; do
    if [ -e "$path" ] && [ ! -d "$path" ]; then fail "sobrou $path"; fi
done <"$installed_files"
if $has_server; then
    for path in "$ini" /etc/tallyra/ServerTallyra.crt /etc/tallyra/ServerTallyra.key \
        /etc/tallyra/ServerTallyra-ca.crt /etc/tallyra/ServerTallyra-ca.key /etc/tallyra \
        "$wants" /etc/systemd/system/tallyra-server.service; do
        if [ -e "$path" ] || [ -L "$path" ]; then fail "sobrou $path"; fi
    done
fi
echo "Removidos sem sobras."
