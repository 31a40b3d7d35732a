#!/usr/bin/env python3
"""One handheld for the search benchmark: the same listarProduto POST over one kept-alive
connection, one request after another, for a time but at least a number of requests (a search
that takes seconds is still measured whole). Prints one line: RESULT req/s p50 p90 p99 max
(milliseconds) and the count of failed replies. --forever loops until killed (the load another
handheld puts on the service while a figure is taken)."""

import argparse
import http.client
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--auth", required=True, help="base64 of user:password")
    parser.add_argument("--seconds", type=float, default=5)
    parser.add_argument("--min-requests", type=int, default=3)
    parser.add_argument("--forever", action="store_true")
    parser.add_argument("body")
    args = parser.parse_args()
    headers = {"Authorization": "Basic " + args.auth,
               "Content-Type": "application/x-www-form-urlencoded"}
    connection = None
    latencies = []
    failed = 0
    refused = 0  # in a row: the service is gone
    started = time.monotonic()
    while (args.forever or time.monotonic() - started < args.seconds
           or len(latencies) < args.min_requests):
        if connection is None:
            connection = http.client.HTTPConnection("127.0.0.1", args.port, timeout=600)
        sent = time.perf_counter()
        try:
            connection.request("POST", "/listarProduto", args.body, headers)
            reply = connection.getresponse()
            reply.read()
        except (http.client.HTTPException, OSError):
            # the service closes a connection after many requests: open another
            connection.close()
            connection = None
            refused += 1
            if refused > 20:
                raise SystemExit("the service does not answer")
            time.sleep(0.05 * refused)
            continue
        refused = 0
        latencies.append((time.perf_counter() - sent) * 1000)
        if reply.status != 200:
            failed += 1
    elapsed = time.monotonic() - started
    latencies.sort()

    def percentile(p):
        return latencies[min(len(latencies) - 1, int(p * (len(latencies) - 1) + 0.5))]

    print("RESULT %.1f %.3f %.3f %.3f %.3f %d" % (
        len(latencies) / elapsed, percentile(0.5), percentile(0.9), percentile(0.99),
        latencies[-1], failed))


if __name__ == "__main__":
    main()
