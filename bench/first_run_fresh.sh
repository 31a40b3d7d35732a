#!/usr/bin/env bash
# `./tallyra run` on a new machine: a clean clone inside a Debian root that has none of the
# project's packages, timed from the start to the service's first HTTP answer, with the package
# installation (until the build starts) and the build-to-serve part apart, and the load average
# at each step. Run as root on the host; the root is made beforehand, for example:
#   mmdebstrap --variant=apt --include="$(paste -sd, machine-packages.txt)" bookworm ROOT
# (machine-packages.txt: what a new machine of the kind has, one package a line). The root is
# changed by the run (packages installed, the clone left in /root/tallyra-fresh): use a new one
# for each measurement.
#   bench/first_run_fresh.sh ROOT [REPOSITORY] [PORT]
set -euo pipefail

ROOT_FS="$(cd "$1" && pwd)"
REPO="${2:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
PORT="${3:-19440}"
CLONE=/root/tallyra-fresh
LOG="$(mktemp /tmp/tallyra-first-run.XXXXXX.log)"

mounts=()
bind() {
    mkdir -p "$ROOT_FS$1"
    mount --rbind "$1" "$ROOT_FS$1"
    mount --make-rslave "$ROOT_FS$1"
    mounts+=("$ROOT_FS$1")
}
server=""
cleanup() {
    [ -n "$server" ] && kill -TERM "$server" 2>/dev/null && wait "$server" 2>/dev/null
    local i
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -R "${mounts[$i]}" 2>/dev/null || true; done
}
trap cleanup EXIT

bind /proc
bind /sys
bind /dev
cp /etc/resolv.conf "$ROOT_FS/etc/resolv.conf"
rm -rf "${ROOT_FS:?}$CLONE"
git clone -q "$REPO" "$ROOT_FS$CLONE"

port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
stamp() { printf '%6.1f s  %-34s load %s\n' "$(echo "$(date +%s.%N) - $start" | bc)" "$1" \
    "$(cut -d' ' -f1-3 /proc/loadavg)"; }

start="$(date +%s.%N)"
stamp "start"
# A new machine's environment: no display, ccache's cache empty (none has been made in the root).
chroot "$ROOT_FS" env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 TALLYRA_PORT="$PORT" TALLYRA_PORTA_SEGURA="$((PORT + 1))" \
    bash -c "cd $CLONE && exec ./tallyra run" >"$LOG" 2>&1 &
server=$!
installing=0 building=0
while ! port_open "$PORT"; do
    kill -0 "$server" 2>/dev/null || { cat "$LOG"; echo "./tallyra run ended before serving" >&2; exit 1; }
    if [ "$installing" = 0 ] && grep -q "Instalando pacotes" "$LOG"; then installing=1; stamp "installing packages"; fi
    if [ "$building" = 0 ] && grep -q "Compilando" "$LOG"; then
        building=1
        stamp "packages installed, build starts"
    fi
    sleep 0.2
done
until curl -s -o /dev/null "http://127.0.0.1:$PORT/"; do sleep 0.1; done
stamp "first HTTP answer"
echo "the run's output: $LOG"
