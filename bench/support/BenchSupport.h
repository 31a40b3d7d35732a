#pragma once

#include "server/db/ConnectionParams.h"

#include <string>
#include <vector>

namespace tallyra::bench {

// The value below which the fraction `p` of `values` lies (nearest rank); 0 for none.
double percentile(std::vector<double> values, double p);

// The machine's load averages over one and five minutes, as the figures' context.
std::string loadAverage();

// A demo catalogue of `products` products (seed 1) made anew at `params`, forced writes as
// asked (on: every commit on disk, as a shop's database usually runs); prints what it made.
void makeCatalogue(const tallyra::db::ConnectionParams& params, int products, bool forcedWrites);

// A loopback connection to `port` from the loopback address `source` (127.0.0.x: the
// service tells addresses apart); -1 on failure.
int connectFrom(const std::string& source, int port);

// One GET of `target` on the connection `fd`, read to the end of its reply; its status, 0 when
// there was no reply. `authorization` is a whole header line or empty.
int askGet(int fd, const std::string& target, const std::string& authorization, bool keepAlive);

} // namespace tallyra::bench
