-- wrk script for the listing benchmark: every request is the same listarProduto POST with
-- HTTP Basic credentials; the summary is one line run_service_bench.sh reads.
-- BENCH_BODY: the form body; BENCH_AUTH: base64 of "user:password"; BENCH_PATH: another
-- path, asked for with GET (the root page: everything of a request but the database).

local path = os.getenv("BENCH_PATH")
wrk.method = path and "GET" or "POST"
wrk.path = path or "/listarProduto"
wrk.body = path and "" or (os.getenv("BENCH_BODY") or "")
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
wrk.headers["Authorization"] = "Basic " .. (os.getenv("BENCH_AUTH") or "")

function done(summary, latency, requests)
    local seconds = summary.duration / 1e6
    local errors = summary.errors
    -- requests/s, p50, p90, p99, max (ms), replies with status >= 400, socket errors
    io.write(string.format("RESULT %.1f %.3f %.3f %.3f %.3f %d %d\n",
        summary.requests / seconds,
        latency:percentile(50) / 1000, latency:percentile(90) / 1000,
        latency:percentile(99) / 1000, latency.max / 1000,
        errors.status, errors.connect + errors.read + errors.write + errors.timeout))
end
