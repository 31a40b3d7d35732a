#!/usr/bin/env bash
# Listing benchmark of the product service: a generated catalogue, the raw rate of the listing
# statements through server/db on one connection, then the real ServerTallyra --headless under
# wrk at several connection counts, and the server's resident memory afterwards.
#
#   bench/run_service_bench.sh [--build-dir DIR] [--products N] [--seconds S]
#                              [--connections "1 8 64"] [--database FILE] [--keep]
#                              [--baseline-server PATH] [--fb-port PORT] [--no-forced-writes]
#
# Builds only its own targets (in DIR, default build/). Figures are printed, never asserted.
# The database is opened by the embedded engine unless --fb-port names the Firebird server of
# this machine (as in a shop, where the shop system shares the database): the file must then
# be one that server may open, and TALLYRA_FB_PASSWORD (or ISC_PASSWORD) its SYSDBA password.
# --baseline-server runs the same cases against another ServerTallyra binary afterwards (e.g.
# one built from an earlier commit), compared with the raw rate of the earlier statement.
# The generated catalogue keeps forced writes on, as a shop's database does (every commit that
# writes then waits for the disk); --no-forced-writes leaves them off.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
build="$root/build"
products=100000
seconds=5
connections="1 8 64"
database=""
baseline=""
fbport=""
keep=0
forced_writes=(--forced-writes)
wrk_timeout=30s

while [ $# -gt 0 ]; do
    case "$1" in
    --build-dir) build="$(cd "$2" && pwd)"; shift 2 ;;
    --products) products="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --connections) connections="$2"; shift 2 ;;
    --database) database="$2"; shift 2 ;;
    --baseline-server) baseline="$(realpath "$2")"; shift 2 ;;
    --fb-port) fbport="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    --no-forced-writes) forced_writes=(); shift ;;
    -h | --help) sed -n '2,17p' "$0"; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done

for tool in wrk curl base64 python3; do
    command -v "$tool" >/dev/null || { echo "missing tool: $tool (apt-get install wrk curl)" >&2; exit 2; }
done

cmake --build "$build" -j2 --target ServerTallyra tallyra-demodb bench_listing_raw \
    bench_service_floor >/dev/null
bin="$build/bin"

work="$(mktemp -d /tmp/tallyra-service-bench.XXXXXX)"

# How the database is reached: the embedded engine, or the Firebird server on --fb-port.
db_args=()
engine="embedded engine"
db_password=x
if [ -n "$fbport" ]; then
    db_password="${TALLYRA_FB_PASSWORD:-${ISC_PASSWORD:-}}"
    [ -n "$db_password" ] || { echo "--fb-port needs TALLYRA_FB_PASSWORD (or ISC_PASSWORD)" >&2; exit 2; }
    export TALLYRA_FB_PASSWORD="$db_password"
    db_args=(--port "$fbport")
    engine="Firebird server on port $fbport"
    # the server runs as its own user and creates the generated catalogue here
    chmod 0777 "$work"
fi
server_pid=""
cleanup() {
    local status=$?
    if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
        kill -TERM "$server_pid" 2>/dev/null || true
        for _ in $(seq 1 100); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.2; done
        kill -KILL "$server_pid" 2>/dev/null || true
    fi
    # a failed run keeps its files (server logs) for a look
    if [ "$keep" = 1 ] || [ "$status" != 0 ]; then
        echo "work files kept in $work" >&2
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

echo "== machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "== commit: $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?')"

if [ -z "$database" ]; then
    database="$work/bench.fdb"
    echo "== creating $products products in $database (${forced_writes[*]:-no forced writes})"
    "$bin/tallyra-demodb" --database "$database" "${db_args[@]}" --products "$products" --seed 1 \
        --force "${forced_writes[@]}"
fi

barcode="$("$bin/bench_listing_raw" --database "$database" "${db_args[@]}" --sample-barcode)"
# name and request body of every case; the bodies are what a collector posts
names=(first_page deep_page barcode_hit barcode_miss common_word late_word rare_words no_match)
bodies=(
    "pagina=1"
    "pagina=$((products / 20))"
    "termo_busca=$barcode&camerabarras=NUMEROS&pagina=1"
    "termo_busca=7891234567895&camerabarras=NUMEROS&pagina=1"
    "termo_busca=SERRA+FINA&camerabarras=ALFA&pagina=1"
    "termo_busca=VINAGRE&camerabarras=ALFA&pagina=1"
    "termo_busca=SABONETE+P%C3%89TALA%2C+ZERO&camerabarras=ALFA&pagina=1"
    "termo_busca=INEXISTENTE&camerabarras=ALFA&pagina=1"
)
echo "== cases"
for i in "${!names[@]}"; do printf '  %-13s %s\n' "${names[$i]}" "${bodies[$i]}"; done

# ---- raw: the handler's statement (current) and the one before it (legacy), one connection
echo
echo "== raw statements through server/db, one connection, ${seconds}s per row ($engine)"
raw_args=()
for i in "${!names[@]}"; do raw_args+=("${names[$i]}=${bodies[$i]}"); done
"$bin/bench_listing_raw" --database "$database" "${db_args[@]}" --seconds "$seconds" \
    "${raw_args[@]}" | tee "$work/raw.txt"

# ---- the real server on the same database
password="$(head -c 18 /dev/urandom | base64 | tr -d '/+=')"
auth="$(printf 'bench:%s' "$password" | base64 -w0)"

# Starts ServerTallyra --headless from a directory of its own; sets server_pid and port.
start_server() {
    local binary="$1" dir="$2" hash
    port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
    secure_port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
    hash="$(printf '%s' "$password" | "$binary" --hash-password)"
    # the file holds the database password: only for this user
    mkdir -p -m 0700 "$dir"
    (umask 077 && cat >"$dir/ServerTallyra.ini") <<INI
[Banco de Dados]
DriverID=FB
Database=$database
User_Name=SYSDBA
Password=$db_password
Port=$fbport

[Servico]
User_Name=bench
Password=$hash
Port=$port
PortaSegura=$secure_port
ConexoesPorEndereco=1000
ConexoesMaximas=1000
INI
    (cd "$dir" && exec "$binary" --headless >server.log 2>&1) &
    server_pid=$!
    for _ in $(seq 1 150); do
        grep -q "Serviço ativo" "$dir/server.log" 2>/dev/null && return
        kill -0 "$server_pid" 2>/dev/null || break
        sleep 0.2
    done
    cat "$dir/server.log" >&2
    echo "server did not start" >&2
    exit 1
}

# SIGTERM lets the service finish what it is answering and release the database.
stop_server() {
    kill -TERM "$server_pid"
    for _ in $(seq 1 300); do
        kill -0 "$server_pid" 2>/dev/null || break
        sleep 0.2
    done
    if kill -0 "$server_pid" 2>/dev/null; then
        echo "server did not stop on SIGTERM" >&2
        kill -KILL "$server_pid"
    fi
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
}

# wrk stops counting at the deadline but the server still answers what was sent: wait until
# every connection is closed so the next row does not pay for the last one's backlog.
wait_until_idle() {
    for _ in $(seq 1 600); do
        [ -z "$(ss -Htn state established state close-wait "( sport = :$port )")" ] && return
        sleep 0.2
    done
    echo "server still busy after 120 s" >&2
}

# A server that ended under load is a finding, not a figure: say how it ended and stop.
server_alive() {
    kill -0 "$server_pid" 2>/dev/null && return
    local status=0
    wait "$server_pid" 2>/dev/null || status=$?
    echo "$1 server ended during the run (exit status $status; above 128: signal)" >&2
    tail -n 5 "$work/server-$1/server.log" >&2
    server_pid=""
    exit 1
}

# Server CPU time so far, in clock ticks (user + system).
cpu_ticks() {
    awk '{ print $14 + $15 }' "/proc/$server_pid/stat"
}

share() {
    awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'
}

# requests/s and p50 by "label case connections", for the summary
declare -A rates p50s

# Every case at every connection count against one server binary.
measure_server() {
    local binary="$1" label="$2" raw_column="$3"
    start_server "$binary" "$work/server-$label"
    local url="http://127.0.0.1:$port"
    echo
    echo "== $label: $binary --headless (pid $server_pid) under wrk, ${seconds}s per row;" \
        "vs raw = rate / raw $raw_column rate"
    echo "   handler = time inside the service per request (its log), cpu = server CPU per request"
    printf '%-13s %5s %10s %9s %9s %9s %9s %6s %6s %7s %8s %8s %8s\n' case conns "req/s" \
        "p50 ms" "p90 ms" "p99 ms" "max ms" "non2xx" "errors" "vs raw" "hdl p50" "hdl p99" \
        "cpu ms"
    local i name body reply raw_rate c line rate p50 p90 p99 max non2xx errors lines cpu handler
    local log="$work/server-$label/server.log"
    # The floor: the root page goes through everything of a request (connection, credentials,
    # routing, reply) except the database.
    for c in $connections; do
        line="$(BENCH_PATH=/ BENCH_AUTH="$auth" wrk -t"$((c < 2 ? c : 2))" -c"$c" \
            -d"${seconds}s" --timeout "$wrk_timeout" -s "$here/listing.lua" "$url" | grep '^RESULT')"
        read -r _ rate p50 p90 p99 max non2xx errors <<<"$line"
        wait_until_idle
        rates["$label root_page $c"]="$rate"
        p50s["$label root_page $c"]="$p50"
        printf '%-13s %5s %10s %9s %9s %9s %9s %6s %6s %7s %8s %8s %8s\n' root_page "$c" \
            "$rate" "$p50" "$p90" "$p99" "$max" "$non2xx" "$errors" - - - -
    done
    for i in "${!names[@]}"; do
        name="${names[$i]}"
        body="${bodies[$i]}"
        # the reply must be a listing, not an error, before it is timed
        server_alive "$label"
        reply="$(curl -sS -u "bench:$password" --data "$body" -w '\n%{http_code}' "$url/listarProduto")"
        [ "$(tail -n1 <<<"$reply")" = 200 ] || { echo "$name: $reply" >&2; exit 1; }
        head -n -1 <<<"$reply" >"$work/reply-$label-$name.json"
        raw_rate="$(awk -v n="$name" -v s="$raw_column" '$1 == n && $2 == s { print $3 }' "$work/raw.txt")"
        for c in $connections; do
            lines="$(wc -l <"$log")"
            cpu="$(cpu_ticks)"
            line="$(BENCH_BODY="$body" BENCH_AUTH="$auth" wrk -t"$((c < 2 ? c : 2))" -c"$c" \
                -d"${seconds}s" --timeout "$wrk_timeout" -s "$here/listing.lua" "$url" |
                grep '^RESULT')"
            read -r _ rate p50 p90 p99 max non2xx errors <<<"$line"
            wait_until_idle
            server_alive "$label"
            # every request the server answered in this row, from its own log
            handler="$(tail -n +"$((lines + 1))" "$log" | awk '$NF == "ms" { print $(NF - 1) }' |
                sort -n | awk -v ticks="$(($(cpu_ticks) - cpu))" -v hz="$(getconf CLK_TCK)" '
                    { v[NR] = $1 }
                    END {
                        if (NR == 0) { print "- - -"; exit }
                        printf "%.1f %.1f %.3f", v[int(0.5 * (NR - 1)) + 1],
                            v[int(0.99 * (NR - 1)) + 1], 1000 * ticks / hz / NR
                    }')"
            rates["$label $name $c"]="$rate"
            p50s["$label $name $c"]="$p50"
            printf '%-13s %5s %10s %9s %9s %9s %9s %6s %6s %7s %8s %8s %8s\n' "$name" "$c" \
                "$rate" "$p50" "$p90" "$p99" "$max" "$non2xx" "$errors" \
                "$(share "$rate" "$raw_rate")" $handler
        done
    done
    echo "-- $label server memory after the runs:" \
        "$(grep -E '^(VmRSS|VmHWM)' "/proc/$server_pid/status" | tr -s ' \t' ' ' | paste -sd ' ')"
    stop_server
}

measure_server "$bin/ServerTallyra" current current

# The raw rate drifts on a shared machine: measured again now, the service's share is taken
# against the mean of the two.
echo
echo "== raw statements again, after the service runs"
"$bin/bench_listing_raw" --database "$database" "${db_args[@]}" --seconds "$seconds" --statement current \
    "${raw_args[@]}" | tee "$work/raw-after.txt"

# ---- the service's floor: the same host and database queue serving the first page's reply,
# with the database work replaced by arithmetic as long as the raw first page. Its share is
# the most the service lets through on this machine when the statement costs no more inside
# it than alone.
floor_us="$(awk '$1 == "first_page" && $2 == "current" { s += 1000000 / $3; k++ }
    END { printf "%.1f", s / k }' "$work/raw.txt" "$work/raw-after.txt")"
echo
echo "== floor: bench_service_floor, a job of $floor_us µs (the raw first page) and its reply;" \
    "vs job = rate × job time"
printf '%-13s %5s %10s %9s %9s %9s %7s\n' case conns "req/s" "p50 ms" "p99 ms" "max ms" "vs job"
floor_port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
"$bin/bench_service_floor" --port "$floor_port" --job-us "$floor_us" \
    --reply "$work/reply-current-first_page.json" --user bench \
    --password-hash "$(printf '%s' "$password" | "$bin/ServerTallyra" --hash-password)" \
    >"$work/floor.log" 2>&1 &
floor_pid=$!
for _ in $(seq 1 100); do grep -q "Serviço ativo" "$work/floor.log" 2>/dev/null && break; sleep 0.1; done
declare -A floor_shares floor_p50s
for c in $connections; do
    line="$(BENCH_BODY="pagina=1" BENCH_AUTH="$auth" wrk -t"$((c < 2 ? c : 2))" -c"$c" \
        -d"${seconds}s" --timeout "$wrk_timeout" -s "$here/listing.lua" \
        "http://127.0.0.1:$floor_port" | grep '^RESULT')"
    read -r _ rate p50 _ p99 max _ _ <<<"$line"
    floor_p50s[$c]="$p50"
    floor_shares[$c]="$(awk -v r="$rate" -v j="$floor_us" 'BEGIN { printf "%.2f", r * j / 1e6 }')"
    printf '%-13s %5s %10s %9s %9s %9s %7s\n' floor "$c" "$rate" "$p50" "$p99" "$max" \
        "${floor_shares[$c]}"
done
kill -TERM "$floor_pid"
wait "$floor_pid" 2>/dev/null || true
echo "   $(tail -n 1 "$work/floor.log")"

echo
echo "== share of the mean raw rate (before and after) at each connection count"
printf '%-13s %10s %10s' case "raw before" "raw after"
for c in $connections; do printf ' %7s' "$c conn"; done
echo
for name in "${names[@]}"; do
    before="$(awk -v n="$name" '$1 == n && $2 == "current" { print $3 }' "$work/raw.txt")"
    after="$(awk -v n="$name" '$1 == n && $2 == "current" { print $3 }' "$work/raw-after.txt")"
    mean="$(awk -v a="$before" -v b="$after" 'BEGIN { print (a + b) / 2 }')"
    printf '%-13s %10s %10s' "$name" "$before" "$after"
    for c in $connections; do printf ' %7s' "$(share "${rates["current $name $c"]}" "$mean")"; done
    echo
done
printf '%-13s %10s %10s' "floor" "" ""
for c in $connections; do printf ' %7s' "${floor_shares[$c]}"; done
echo
first_conn="${connections%% *}"
echo
echo "== p50 at $first_conn connection: service against raw + root page + 0.03 ms (mean raw p50)"
printf '%-13s %9s %9s %9s %9s %5s\n' case "raw p50" "root p50" service budget met
for name in "${names[@]}"; do
    rp="$(awk -v n="$name" '$1 == n && $2 == "current" { s += $4; k++ } END { if (k) printf "%.3f", s / k }' \
        "$work/raw.txt" "$work/raw-after.txt")"
    root="${p50s["current root_page $first_conn"]}"
    svc="${p50s["current $name $first_conn"]}"
    budget="$(awk -v a="$rp" -v b="$root" 'BEGIN { printf "%.3f", a + b + 0.03 }')"
    printf '%-13s %9s %9s %9s %9s %5s\n' "$name" "$rp" "$root" "$svc" "$budget" \
        "$(awk -v s="$svc" -v b="$budget" 'BEGIN { print (s <= b) ? "yes" : "no" }')"
done
floor_budget="$(awk -v j="$floor_us" -v b="${p50s["current root_page $first_conn"]}" \
    'BEGIN { printf "%.3f", j / 1000 + b + 0.03 }')"
printf '%-13s %9s %9s %9s %9s %5s\n' floor "$(awk -v j="$floor_us" 'BEGIN { printf "%.3f", j / 1000 }')" \
    "${p50s["current root_page $first_conn"]}" "${floor_p50s[$first_conn]}" "$floor_budget" \
    "$(awk -v s="${floor_p50s[$first_conn]}" -v b="$floor_budget" 'BEGIN { print (s <= b) ? "yes" : "no" }')"
if [ -n "$baseline" ]; then
    measure_server "$baseline" baseline legacy
    echo
    echo "== replies of the two servers (first request of each case)"
    for name in "${names[@]}"; do
        if cmp -s "$work/reply-current-$name.json" "$work/reply-baseline-$name.json"; then
            echo "  $name: same bytes"
        else
            echo "  $name: differ (rows tied in description may come in another order)"
        fi
    done
fi
