#!/usr/bin/env bash
# The pictures of the shop's guide (docs/guia/img) and of the README (docs/img), taken of the
# real programs on a demo database under a virtual display: ServerTallyra's window and the
# collector beside it, driven with xdotool as a person would, captured with ImageMagick's
# import. Fails, naming it, when a screen it expects does not appear.
#
#   tools/screenshots.sh BUILD_DIR
#
# TALLYRA_XVFB_DISPLAY picks the display number (default 77); TALLYRA_PORT the first of the
# three ports the demo service and its stand-in for a lost network use (default 24700).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
BIN="$BUILD/bin"
OUT="$ROOT/docs/guia/img"
DISPLAY_NUMBER="${TALLYRA_XVFB_DISPLAY:-77}"
PORT="${TALLYRA_PORT:-24700}"
SECURE_PORT=$((PORT + 1))
WORK="$(mktemp -d /tmp/tallyra-screenshots.XXXXXX)"
PASSWORD="demo-loja-2026"
MANAGER_PASSWORD="gerente-2026"

say() { printf '\033[1m==> %s\033[0m\n' "$*"; }
fail() {
    echo "FALHOU: $*" >&2
    # What the screen showed then, to see why.
    if [ -n "${DISPLAY:-}" ] && import -window root "${TMPDIR:-/tmp}/tallyra-screenshots-falha.png" 2>/dev/null; then
        echo "A tela naquele momento: ${TMPDIR:-/tmp}/tallyra-screenshots-falha.png" >&2
    fi
    exit 1
}

PIDS=()
cleanup() {
    local pid
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$WORK"
}
trap cleanup EXIT

for tool in Xvfb xdotool import xwininfo; do
    command -v "$tool" >/dev/null || fail "falta o programa $tool (pacotes xvfb, xdotool, imagemagick, x11-utils)"
done
for program in ServerTallyra TallyraColetor tallyra-demodb; do
    [ -x "$BIN/$program" ] || fail "falta $BIN/$program: compile antes (./tallyra screenshots compila)"
done

export DISPLAY=":$DISPLAY_NUMBER"
export LANG=pt_BR.UTF-8
unset LC_ALL
# Each program's settings and the collector's banco.db in the work folder, never the user's.
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_DATA_HOME="$WORK/home/.local/share"
export XDG_CACHE_HOME="$WORK/home/.cache" XDG_RUNTIME_DIR="$WORK/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$OUT" "$ROOT/docs/img"
chmod 700 "$XDG_RUNTIME_DIR"

say "Tela virtual $DISPLAY"
Xvfb "$DISPLAY" -screen 0 1280x900x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 1 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || fail "o Xvfb não abriu a tela $DISPLAY (já em uso?)"

# window NAME [PID]: the id of the visible window titled NAME (a regular expression matched
# whole), of the program PID when given, waiting up to 30 s for it.
window() {
    local id="" last="" pid=()
    [ -z "${2:-}" ] || pid=(--pid "$2")
    for _ in $(seq 1 60); do
        id="$(xdotool search --onlyvisible "${pid[@]}" --name "^$1\$" 2>/dev/null | tail -n1)" || true
        # Found twice, half a second apart: a window shown for a moment is not the screen.
        if [ -n "$id" ] && [ "$id" = "$last" ] &&
            xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable'; then
            break
        fi
        last="$id"
        id=""
        sleep 0.5
    done
    [ -n "$id" ] || fail "a tela \"$1\" não apareceu"
    printf '%s\t%s\t%s\n' "$id" "$1" "${2:-}" >>"$WORK/janelas"
    printf '%s\n' "$id"
}

# current WINDOW_ID: the window itself, or, when the program made its screen's window anew
# (Qt may replace a native window just after showing it), the one now bearing its title.
current() {
    if xwininfo -id "$1" >/dev/null 2>&1; then
        printf '%s\n' "$1"
        return
    fi
    local name pid
    IFS=$'\t' read -r _ name pid < <(grep "^$1	" "$WORK/janelas" | tail -n1) ||
        fail "a janela $1 sumiu"
    window "$name" "$pid"
}

# closed WINDOW_ID NAME: waits up to 30 s for the window to be closed (hidden or destroyed).
closed() {
    for _ in $(seq 1 150); do
        xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable' || return 0
        sleep 0.2
    done
    fail "a tela \"$2\" não fechou"
}

# shot WINDOW_ID FILE: the window as it is on screen, after its last repaint.
shot() {
    local id
    id="$(current "$1")"
    # A window under another is captured with what covers it: brought to the top first.
    xdotool windowraise "$id"
    sleep "${SETTLE:-0.8}"
    import -window "$(current "$id")" "$2"
    echo "  $(basename "$2")"
}

# click WINDOW_ID X Y: a tap at X,Y inside the window.
click() {
    local id
    id="$(current "$1")"
    xdotool windowraise "$id"
    xdotool mousemove --window "$id" "$2" "$3" click 1
    sleep 0.3
}

typetext() { LC_ALL=C.UTF-8 xdotool type --delay 30 "$1"; }
key() { xdotool key "$@"; sleep 0.2; }

port_answers() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

say "Banco de demonstração e configuração em $WORK"
mkdir -p "$WORK/servidor"
"$BIN/tallyra-demodb" --database "$WORK/servidor/demo.fdb" --products 2000 --seed 1 >/dev/null
hash="$(printf '%s\n' "$PASSWORD" | "$BIN/ServerTallyra" --hash-password)"
cat >"$WORK/servidor/ServerTallyra.ini" <<INI
[Banco de Dados]
DriverID=FB
Database=$WORK/servidor/demo.fdb
User_Name=SYSDBA
Password=demo

[Servico]
User_Name=coletor
Password=$hash
Port=$PORT
PortaSegura=$SECURE_PORT
INI
# A manager for the count and a second person for the handhelds.
{
    echo
    echo "[Usuarios]"
    printf '%s\n' "ana-2026" | "$BIN/ServerTallyra" --add-user ana 2>/dev/null
    echo
    echo "[Gerentes]"
    printf '%s\n' "$MANAGER_PASSWORD" | "$BIN/ServerTallyra" --add-user carla --gerente 2>/dev/null
} >>"$WORK/servidor/ServerTallyra.ini"

# start_server: ServerTallyra's window on the demo, at the top left of the screen.
start_server() {
    (cd "$WORK/servidor" && exec "$BIN/ServerTallyra" >"$WORK/servidor.log" 2>&1) &
    SERVER_PID=$!
    PIDS+=("$SERVER_PID")
    SERVER_WIN="$(window Server "$SERVER_PID")"
    xdotool windowmove "$SERVER_WIN" 0 0
    for _ in $(seq 1 150); do port_answers "$SECURE_PORT" && break; sleep 0.2; done
    port_answers "$SECURE_PORT" || fail "o serviço não abriu a porta $SECURE_PORT"
}

# start_collector [ARGUMENT...]: the collector, placed right of the server's window.
start_collector() {
    TALLYRA_SENHA="$PASSWORD" "$BIN/TallyraColetor" "$@" >>"$WORK/coletor.log" 2>&1 &
    COLLECTOR_PID=$!
    PIDS+=("$COLLECTOR_PID")
}

place() {
    xdotool windowmove "$(current "$1")" 640 0
    sleep 0.3
}

say "ServerTallyra e o coletor"
start_server
SETTLE=1.5 shot "$SERVER_WIN" "$OUT/servidor.png"
fingerprint="$(cd "$WORK/servidor" && "$BIN/ServerTallyra" --fingerprint | sed 's/^Impressão digital: //; s/ //g')"
[ -n "$fingerprint" ] || fail "o servidor não mostrou a impressão digital"
start_collector --servidor "TALLYRA://127.0.0.1:$SECURE_PORT/SHA256/$fingerprint" --usuario coletor
SEARCH_WIN="$(window 'Pesquisa Produto' "$COLLECTOR_PID")"
place "$SEARCH_WIN"
SETTLE=2 shot "$SEARCH_WIN" "$OUT/pesquisa.png"

# Both programs side by side for the README.
width=$(($(xwininfo -id "$SEARCH_WIN" | sed -n 's/.*Width: //p') + 640))
height=$(xwininfo -id "$SERVER_WIN" | sed -n 's/.*Height: //p')
collector_height=$(xwininfo -id "$SEARCH_WIN" | sed -n 's/.*Height: //p')
[ "$collector_height" -le "$height" ] || height=$collector_height
import -window root -crop "${width}x${height}+0+0" +repage "$WORK/lado-a-lado.png"
# The screen's black where the server's window is shorter made the page's grey.
convert "$WORK/lado-a-lado.png" -fill '#D5DAE1' -draw "rectangle 0,$(xwininfo -id "$SERVER_WIN" | sed -n 's/.*Height: //p') 639,$height" \
    -draw "rectangle $(xwininfo -id "$SERVER_WIN" | sed -n 's/.*Width: //p'),0 639,$height" "$ROOT/docs/img/tallyra.png"
echo "  tallyra.png (README)"

say "Auditoria de um produto"
click "$SEARCH_WIN" 180 150
AUDIT_WIN="$(window Auditoria "$COLLECTOR_PID")"
place "$AUDIT_WIN"
shot "$AUDIT_WIN" "$OUT/auditoria.png"
click "$AUDIT_WIN" 25 24
closed "$AUDIT_WIN" Auditoria

say "Contagem: aberta na janela do servidor"
click "$SERVER_WIN" 175 205
OPEN_WIN="$(window 'Abrir contagem' "$SERVER_PID")"
sleep 0.5
xdotool windowfocus "$OPEN_WIN"
# The first letter xdotool types through a key it maps for the moment (ç, on this keyboard)
# can reach the program before the program hears of the new mapping: one typed and cleared.
typetext "ç"
key ctrl+a BackSpace
typetext "Balanço de março"
shot "$OPEN_WIN" "$OUT/contagem-abrir.png"
key Return
COUNT_SERVER_WIN="$(window 'Contagem [0-9]+: .*' "$SERVER_PID")"
xdotool windowmove "$COUNT_SERVER_WIN" 0 0

say "Contagem: lida no coletor"
# A search makes the collector ask again whether a count is open.
click "$SEARCH_WIN" 150 83
key Return
sleep 1.5
click "$SEARCH_WIN" 319 590
SETTLE=1.5 shot "$SEARCH_WIN" "$OUT/menu.png"
click "$SEARCH_WIN" 182 430
COUNT_WIN="$(window Contagem "$COLLECTOR_PID")"
place "$COUNT_WIN"

# Three products with barcodes from the service's first page; ana counts the first one
# elsewhere, so the collector's read of it is told it will be added.
mapfile -t barcodes < <(curl -s -u "coletor:$PASSWORD" -d 'termo_busca=&camerabarras=ALFA&pagina=1' \
    "http://127.0.0.1:$PORT/listarProduto" |
    python3 -c 'import json,sys; d=json.load(sys.stdin); [print(p["CODBARRA"]) for p in d if p.get("CODBARRA")]' | head -n 3)
[ "${#barcodes[@]}" -eq 3 ] || fail "o serviço não listou produtos com código de barras"
answer="$(curl -s -o /dev/null -w '%{http_code}' -u ana:ana-2026 \
    -d "CODBARRA=${barcodes[0]}&QTDE=8&LOCAL=Corredor 5&ID_OPERACAO=$(cat /proc/sys/kernel/random/uuid)" \
    "http://127.0.0.1:$PORT/RegistrarContagem")"
[ "$answer" = 200 ] || fail "a leitura de ana foi recusada ($answer)"

click "$COUNT_WIN" 200 71
typetext "Corredor 3"
click "$COUNT_WIN" 130 133
for code in "${barcodes[1]}" "${barcodes[2]}" "${barcodes[2]}" "${barcodes[0]}"; do
    typetext "$code"
    key Return
    sleep 1.2
done
SETTLE=1.5 shot "$COUNT_WIN" "$OUT/contagem-coletor.png"

say "Contagem: a janela do servidor"
xdotool windowsize "$COUNT_SERVER_WIN" 1000 640
# "Mostrar: Contados"
click "$COUNT_SERVER_WIN" 136 94
key Down Return
SETTLE=3 shot "$COUNT_SERVER_WIN" "$OUT/contagem-servidor.png"

say "Sem rede: o serviço desligado no interruptor da janela"
click "$SERVER_WIN" 250 35
for _ in $(seq 1 50); do port_answers "$SECURE_PORT" || break; sleep 0.2; done
! port_answers "$SECURE_PORT" || fail "o interruptor não desligou o serviço"
click "$COUNT_WIN" 130 133
typetext "${barcodes[1]}"
key Return
sleep 2
SETTLE=1 shot "$COUNT_WIN" "$OUT/contagem-sem-rede.png"
click "$COUNT_WIN" 25 24
closed "$COUNT_WIN" Contagem
click "$SEARCH_WIN" 319 590
sleep 1
click "$SEARCH_WIN" 182 486
PENDING_WIN="$(window 'Pendências' "$COLLECTOR_PID")"
place "$PENDING_WIN"
shot "$PENDING_WIN" "$OUT/pendencias.png"
click "$SERVER_WIN" 250 35
for _ in $(seq 1 150); do port_answers "$SECURE_PORT" && break; sleep 0.2; done

say "Um coletor novo: a tela de conexão"
kill "$COLLECTOR_PID"
wait "$COLLECTOR_PID" 2>/dev/null || true
HOME="$WORK/home2" XDG_CONFIG_HOME="$WORK/home2/.config" XDG_DATA_HOME="$WORK/home2/.local/share" \
    XDG_CACHE_HOME="$WORK/home2/.cache" start_collector
CONNECT_WIN="$(window 'Conexão com o servidor' "$COLLECTOR_PID")"
place "$CONNECT_WIN"
shot "$CONNECT_WIN" "$OUT/conexao.png"
# An address with the plain port: the secure one (8183 unless said) does not answer here, so
# the collector explains the connection without protection.
click "$CONNECT_WIN" 182 180
typetext "127.0.0.1:$PORT"
click "$CONNECT_WIN" 182 316
typetext coletor
click "$CONNECT_WIN" 182 396
typetext "$PASSWORD"
click "$CONNECT_WIN" 182 596
sleep 3
SETTLE=1 shot "$CONNECT_WIN" "$OUT/sem-protecao.png"
click "$CONNECT_WIN" 182 544

say "Um coletor novo: a impressão digital para conferir"
click "$CONNECT_WIN" 182 180
key ctrl+a BackSpace
typetext "https://127.0.0.1:$SECURE_PORT"
click "$CONNECT_WIN" 182 596
sleep 3
SETTLE=1 shot "$CONNECT_WIN" "$OUT/impressao-digital.png"
click "$CONNECT_WIN" 182 544
# Confirmed, the new collector signs in and opens the search: the pictures are of a working pair.
window 'Pesquisa Produto' "$COLLECTOR_PID" >/dev/null

say "Figuras em $OUT e $ROOT/docs/img"
