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
export LANG=pt_BR.UTF-8 LC_ALL=pt_BR.UTF-8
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
    local id="" pid=()
    [ -z "${2:-}" ] || pid=(--pid "$2")
    for _ in $(seq 1 150); do
        id="$(xdotool search --onlyvisible "${pid[@]}" --name "^$1\$" 2>/dev/null | tail -n1)" || true
        [ -n "$id" ] && xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && break
        id=""
        sleep 0.2
    done
    [ -n "$id" ] || fail "a tela \"$1\" não apareceu"
    printf '%s\n' "$id"
}

# gone NAME [PID]: waits up to 30 s for the window titled NAME to close.
gone() {
    local pid=()
    [ -z "${2:-}" ] || pid=(--pid "$2")
    for _ in $(seq 1 150); do
        xdotool search --onlyvisible "${pid[@]}" --name "^$1\$" >/dev/null 2>&1 || return 0
        sleep 0.2
    done
    fail "a tela \"$1\" não fechou"
}

# shot WINDOW_ID FILE: the window as it is on screen, after its last repaint.
shot() {
    sleep "${SETTLE:-0.8}"
    import -window "$1" "$2"
    echo "  $(basename "$2")"
}

# click WINDOW_ID X Y: a tap at X,Y inside the window.
click() {
    xdotool mousemove --window "$1" "$2" "$3" click 1
    sleep 0.3
}

typetext() { xdotool type --delay 30 "$1"; }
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

place() { xdotool windowmove "$1" 640 0; sleep 0.3; }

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
import -window root -crop "${width}x${height}+0+0" +repage "$ROOT/docs/img/tallyra.png"
echo "  tallyra.png (README)"

say "Auditoria de um produto"
click "$SEARCH_WIN" 180 150
AUDIT_WIN="$(window Auditoria "$COLLECTOR_PID")"
place "$AUDIT_WIN"
shot "$AUDIT_WIN" "$OUT/auditoria.png"
xdotool key --window "$AUDIT_WIN" Escape
gone Auditoria "$COLLECTOR_PID"
