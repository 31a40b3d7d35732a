#!/usr/bin/env bash
# Description search benchmark: a generated catalogue (forced writes on), the plain listing
# statement and the service's own page (without and with the search copy) through server/db on
# one connection, then the real ServerTallyra --headless: description searches (sparse, absent,
# dense words that sort early, in the middle and late, a deep page) and the unfiltered and
# barcode listings, one request after another on one connection (bench/listing_client.py, so a
# search of seconds is measured whole), barcode scans (each measured whole) while another
# connection runs the slowest search over and over, the first answers after start, and the
# server's memory;
# then the same server with the copy switched off (TALLYRA_SEARCH_COPY=off) for the searches.
#
#   bench/run_search_bench.sh [--build-dir DIR] [--products N] [--database FILE]
#                             [--seconds S] [--plain-requests N] [--baseline-server PATH]
#                             [--no-copy] [--pool-sizes "1 2 3 4"] [--keep]
#
# --baseline-server runs the same cases against another ServerTallyra binary (e.g. one built
# from an earlier commit) and prints the goals beside it. --no-copy leaves out the run with the
# copy. --pool-sizes measures the service with each number of listing attachments
# (TALLYRA_LISTING_ATTACHMENTS): 8 connections of first pages and of sparse searches, and scans
# while two other connections list a deep page over and over. The plain statement runs --plain-requests times per case (default 3; 0 leaves it out:
# at 1,000,000 products it takes up to a minute a request). Figures are printed, never
# asserted.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
build="$root/build"
products=100000
database=""
seconds=5
plain_requests=3
baseline=""
no_copy=0
pool_sizes=""
keep=0

while [ $# -gt 0 ]; do
    case "$1" in
    --build-dir) build="$(cd "$2" && pwd)"; shift 2 ;;
    --products) products="$2"; shift 2 ;;
    --database) database="$(realpath "$2")"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --plain-requests) plain_requests="$2"; shift 2 ;;
    --baseline-server) baseline="$(realpath "$2")"; shift 2 ;;
    --no-copy) no_copy=1; shift ;;
    --pool-sizes) pool_sizes="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    -h | --help) sed -n '2,23p' "$0"; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done

for tool in wrk curl base64 python3 ss; do
    command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 2; }
done

cmake --build "$build" -j2 --target ServerTallyra tallyra-demodb bench_listing_raw \
    bench_description_search >/dev/null
bin="$build/bin"
work="$(mktemp -d /tmp/tallyra-search-bench.XXXXXX)"
server_pid=""
background=()
cleanup() {
    local status=$?
    for pid in "${background[@]}"; do kill "$pid" 2>/dev/null || true; done
    if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
        kill -TERM "$server_pid" 2>/dev/null || true
        for _ in $(seq 1 100); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.2; done
        kill -KILL "$server_pid" 2>/dev/null || true
    fi
    if [ "$keep" = 1 ] || [ "$status" != 0 ]; then
        echo "work files kept in $work" >&2
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

load() { cut -d' ' -f1-3 /proc/loadavg; }
echo "== machine: $(nproc) cores, load $(load), $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "== commit: $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?')"

catalogue="$products products"
if [ -n "$database" ]; then
    catalogue="$(basename "$database")"
else
    database="$work/bench.fdb"
    echo "== creating $products products in $database (forced writes on)"
    "$bin/tallyra-demodb" --database "$database" --products "$products" --seed 1 --force \
        --forced-writes
fi

barcode="$("$bin/bench_listing_raw" --database "$database" --sample-barcode)"
sparse="$("$bin/bench_description_search" --database "$database" --sample-description)"
urlencode() { python3 -c 'import sys, urllib.parse; print(urllib.parse.quote_plus(sys.argv[1]))' "$1"; }
names=(sparse rare_phrase absent dense_early dense_spread dense_middle dense_late deep_dense
    barcode_hit first_page deep_page)
bodies=(
    "termo_busca=$(urlencode "$sparse")&camerabarras=ALFA&pagina=1"
    "termo_busca=SABONETE+P%C3%89TALA%2C+ZERO&camerabarras=ALFA&pagina=1"
    "termo_busca=INEXISTENTE&camerabarras=ALFA&pagina=1"
    "termo_busca=A%C3%87%C3%9ACAR+REFINADO&camerabarras=ALFA&pagina=1"
    "termo_busca=SERRA+FINA&camerabarras=ALFA&pagina=1"
    "termo_busca=MANDIOCA&camerabarras=ALFA&pagina=1"
    "termo_busca=VINAGRE&camerabarras=ALFA&pagina=1"
    "termo_busca=SERRA+FINA&camerabarras=ALFA&pagina=50"
    "termo_busca=$barcode&camerabarras=NUMEROS&pagina=1"
    "pagina=1"
    "pagina=$((products / 20))"
)
slowest=absent
echo "== cases"
for i in "${!names[@]}"; do printf '  %-13s %s\n' "${names[$i]}" "${bodies[$i]}"; done

# ---- the plain statement, one connection, no HTTP: what every search cost before
echo
echo "== through server/db, one connection: the plain statement ($plain_requests requests), the" \
    "service's page without and with the copy (2 s each) (load $(load))"
raw_args=()
for i in "${!names[@]}"; do raw_args+=("${names[$i]}=${bodies[$i]}"); done
"$bin/bench_description_search" --database "$database" --requests "$plain_requests" \
    --seconds 2 "${raw_args[@]}" | tee "$work/raw.txt"

password="$(head -c 18 /dev/urandom | base64 | tr -d '/+=')"
auth="$(printf 'bench:%s' "$password" | base64 -w0)"
free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Starts a server binary from a directory of its own and measures the start: the time from
# the launch to the first answered listing, to the first answered sparse search, and the
# sparse search's time in each of the first seconds. Sets server_pid and port.
start_server() {
    local binary="$1" dir="$2" hash
    port="$(free_port)"
    hash="$(printf '%s' "$password" | "$binary" --hash-password)"
    mkdir -p -m 0700 "$dir"
    (umask 077 && cat >"$dir/ServerTallyra.ini") <<INI
[Banco de Dados]
DriverID=FB
Database=$database
User_Name=SYSDBA
Password=x
Port=

[Servico]
User_Name=bench
Password=$hash
Port=$port
INI
    local started
    started="$(date +%s.%N)"
    (cd "$dir" && exec env ${copy_env:+"$copy_env"} ${pool_env:+"$pool_env"} "$binary" \
        --headless >server.log 2>&1) &
    server_pid=$!
    python3 - "$port" "$auth" "${bodies[0]}" "$started" <<'PY' | tee "$dir/start.txt"
import http.client, sys, time
port, auth, body, started = int(sys.argv[1]), sys.argv[2], sys.argv[3], float(sys.argv[4])
def post(b):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    t = time.time()
    c.request("POST", "/listarProduto", b, {"Authorization": "Basic " + auth,
              "Content-Type": "application/x-www-form-urlencoded"})
    r = c.getresponse(); r.read(); c.close()
    return r.status, (time.time() - t) * 1000
deadline = time.time() + 60
while True:
    try:
        status, ms = post("pagina=1")
        if status == 200: break
    except OSError:
        pass
    if time.time() > deadline: sys.exit("server did not answer")
    time.sleep(0.02)
print("   first listing answered %.2f s after launch" % (time.time() - started))
samples = []
while time.time() - started < 8:
    status, ms = post(body)
    samples.append((time.time() - started, ms))
    time.sleep(0.1)
print("   sparse search at t = %s" % ", ".join("%.1fs: %.0f ms" % s for s in samples[:1] + samples[1::5]))
PY
}

stop_server() {
    kill -TERM "$server_pid"
    for _ in $(seq 1 300); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.2; done
    kill -0 "$server_pid" 2>/dev/null && kill -KILL "$server_pid"
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
}

memory() {
    grep -E '^(VmRSS|VmHWM)' "/proc/$server_pid/status" | awk '{ printf "%s %.1f MB  ", $1, $2 / 1024 }'
}

wait_until_idle() {
    for _ in $(seq 1 600); do
        [ -z "$(ss -Htn state established state close-wait "( sport = :$port )")" ] && return
        sleep 0.2
    done
}

# One handheld: "req/s p50 p90 p99 max failed"
run_client() {
    local body="$1"
    python3 "$here/listing_client.py" --port "$port" --auth "$auth" --seconds "$seconds" \
        --min-requests 3 "$body" | awk '/^RESULT/ { $1 = ""; print }'
}

body_of() {
    local i
    for i in "${!names[@]}"; do [ "${names[$i]}" = "$1" ] && echo "${bodies[$i]}"; done
}

declare -A figures
# measure_server BINARY LABEL [CASE...]: the cases (all when none are named) one request after
# another on one connection, then barcode scans while another connection runs the slowest
# search over and over.
measure_server() {
    local binary="$1" label="$2"
    shift 2
    local cases=("$@")
    [ ${#cases[@]} -gt 0 ] || cases=("${names[@]}")
    echo
    echo "== $label: $binary --headless${copy_env:+ ($copy_env)} (load $(load))"
    start_server "$binary" "$work/server-$label"
    echo "   memory after start: $(memory)"
    # the copy, where there is one, is built in the background: let it finish
    if [ -z "$copy_env" ] && grep -q "Cópia de busca" "$binary"; then
        for _ in $(seq 1 1200); do
            grep -q "Cópia de busca" "$work/server-$label/server.log" 2>/dev/null && break
            sleep 0.2
        done
        grep "Cópia de busca" "$work/server-$label/server.log" | sed 's/^/   /' || true
        echo "   memory with the copy ready: $(memory)"
    fi
    echo "   one connection, ${seconds}s per case (at least 3 requests)"
    printf '   %-13s %9s %9s %9s %9s %9s %6s\n' case "req/s" "p50 ms" "p90 ms" "p99 ms" "max ms" failed
    local name rate p50 p90 p99 max failed
    for name in "${cases[@]}"; do
        read -r rate p50 p90 p99 max failed <<<"$(run_client "$(body_of "$name")")"
        if ! kill -0 "$server_pid" 2>/dev/null; then
            echo "   the server ended during $name:" >&2
            tail -n 3 "$work/server-$label/server.log" >&2
            exit 1
        fi
        figures["$label $name p50"]="$p50"
        figures["$label $name p99"]="$p99"
        printf '   %-13s %9s %9s %9s %9s %9s %6s\n' "$name" "$rate" "$p50" "$p90" "$p99" "$max" \
            "$failed"
    done
    # Scans while another handheld runs the slowest search over and over.
    python3 "$here/listing_client.py" --port "$port" --auth "$auth" --forever \
        "$(body_of "$slowest")" >/dev/null 2>&1 &
    background+=($!)
    sleep 1
    # every scan measured whole, however long it waits
    read -r rate p50 p90 p99 max failed <<<"$(python3 "$here/listing_client.py" --port "$port" \
        --auth "$auth" --seconds "$seconds" --min-requests 20 "$(body_of barcode_hit)" |
        awk '/^RESULT/ { $1 = ""; print }')"
    kill "${background[-1]}" 2>/dev/null || true
    wait "${background[-1]}" 2>/dev/null || true
    unset 'background[-1]'
    wait_until_idle
    figures["$label scan_busy p50"]="$p50"
    figures["$label scan_busy p99"]="$p99"
    printf '   %-13s %9s %9s %9s %9s %9s %6s  (while another connection searches: %s)\n' \
        scan_busy "$rate" "$p50" "$p90" "$p99" "$max" "$failed" "$slowest"
    echo "   memory after the runs: $(memory)"
    figures["$label rss"]="$(awk '/^VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$server_pid/status")"
    figures["$label hwm"]="$(awk '/^VmHWM/ { printf "%.1f", $2 / 1024 }' "/proc/$server_pid/status")"
    stop_server
}

copy_env=""
pool_env=""
if [ "$no_copy" = 0 ]; then
    measure_server "$bin/ServerTallyra" current
fi
# The same server with the copy switched off: the searches as they are answered until the copy
# is ready.
copy_env="TALLYRA_SEARCH_COPY=off"
measure_server "$bin/ServerTallyra" without_copy sparse rare_phrase absent dense_middle \
    dense_early
copy_env=""
if [ -n "$baseline" ]; then
    measure_server "$baseline" baseline
fi

# ---- how many listing attachments serve this machine best
wrk8() {
    BENCH_BODY="$1" BENCH_AUTH="$auth" wrk -t2 -c8 -d"${seconds}s" --timeout 30s \
        -s "$here/listing.lua" "http://127.0.0.1:$port" | grep '^RESULT'
}
if [ -n "$pool_sizes" ]; then
    echo
    echo "== listing attachments: 8 connections, ${seconds}s each; scans while two connections" \
        "list deep pages (load $(load))"
    printf '   %5s %14s %14s %14s %14s %14s\n' size "first req/s" "first p99 ms" "sparse req/s" \
        "sparse p99 ms" "scan p99 ms"
    for size in $pool_sizes; do
        pool_env="TALLYRA_LISTING_ATTACHMENTS=$size"
        start_server "$bin/ServerTallyra" "$work/server-pool-$size" >/dev/null
        for _ in $(seq 1 1200); do
            grep -q "Cópia de busca" "$work/server-pool-$size/server.log" 2>/dev/null && break
            sleep 0.2
        done
        read -r _ first_rate _ _ first_p99 _ <<<"$(wrk8 "$(body_of first_page)")"
        wait_until_idle
        read -r _ sparse_rate _ _ sparse_p99 _ <<<"$(wrk8 "$(body_of sparse)")"
        wait_until_idle
        for _ in 1 2; do
            python3 "$here/listing_client.py" --port "$port" --auth "$auth" --forever \
                "$(body_of deep_page)" >/dev/null 2>&1 &
            background+=($!)
        done
        sleep 1
        line="$(BENCH_BODY="$(body_of barcode_hit)" BENCH_AUTH="$auth" wrk -t1 -c1 \
            -d"${seconds}s" --timeout 30s -s "$here/listing.lua" "http://127.0.0.1:$port" |
            grep '^RESULT')"
        read -r _ _ _ _ scan_p99 _ <<<"$line"
        for _ in 1 2; do
            kill "${background[-1]}" 2>/dev/null || true
            wait "${background[-1]}" 2>/dev/null || true
            unset 'background[-1]'
        done
        wait_until_idle
        printf '   %5s %14s %14s %14s %14s %14s\n' "$size" "$first_rate" "$first_p99" \
            "$sparse_rate" "$sparse_p99" "$scan_p99"
        stop_server
    done
    pool_env=""
fi

echo
echo "== goals ($catalogue; load now $(load))"
plain() { awk -v n="$1" '$1 == n && $2 > 0 { print $2 }' "$work/raw.txt"; }
printf '   %-34s %11s %11s %11s %11s  %s\n' figure current "no copy" baseline plain goal
row() {
    printf '   %-34s %11s %11s %11s %11s  %s\n' "$1" "${figures["current $2"]:--}" \
        "${figures["without_copy $2"]:--}" "${figures["baseline $2"]:--}" "${3:--}" "$4"
}
row "sparse search p50 ms" "sparse p50" "$(plain sparse)" "<= 50 (1M), <= 10 (100k); no copy <= 1000 (1M)"
row "sparse search p99 ms" "sparse p99" "" "<= 100 (1M)"
row "rare phrase p50 ms" "rare_phrase p50" "$(plain rare_phrase)" ""
row "absent word p50 ms" "absent p50" "$(plain absent)" ""
row "absent word p99 ms" "absent p99" "" ""
row "dense, middle (MANDIOCA) p50 ms" "dense_middle p50" "$(plain dense_middle)" "<= 50 (1M)"
row "dense, late (VINAGRE) p50 ms" "dense_late p50" "$(plain dense_late)" ""
row "dense, early p50 ms" "dense_early p50" "$(plain dense_early)" "no slower"
row "dense, spread p50 ms" "dense_spread p50" "$(plain dense_spread)" "no slower"
row "deep dense page p50 ms" "deep_dense p50" "$(plain deep_dense)" "no slower"
row "barcode scan p50 ms" "barcode_hit p50" "$(plain barcode_hit)" "no slower"
row "first page p50 ms" "first_page p50" "$(plain first_page)" "no slower"
row "deep page p50 ms" "deep_page p50" "$(plain deep_page)" "no slower"
row "scan during a search p99 ms" "scan_busy p99" "" "<= 5"
row "VmRSS after runs MB" "rss" "" ""
row "VmHWM MB" "hwm" "" "extra <= 64 (1M)"
