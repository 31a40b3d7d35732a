#include "bench/support/BenchSupport.h"

#include "server/db/Connection.h"
#include "server/db/DatabaseAdmin.h"
#include "tools/DemoDatabase.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace tallyra::bench {

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five;
    in >> one >> five;
    return one + " " + five;
}

void makeCatalogue(const tallyra::db::ConnectionParams& params, int products, bool forcedWrites) {
    std::error_code ignored;
    std::filesystem::remove(params.get("Database"), ignored);
    const auto start = std::chrono::steady_clock::now();
    tallyra::db::createDatabase(params, {.forcedWrites = false});
    tallyra::db::Connection c(params);
    tallyra::demo::createSchema(c);
    tallyra::demo::populate(c, products, 1);
    tallyra::demo::createIndexes(c);
    c.close();
    if (forcedWrites)
        tallyra::db::setForcedWrites(params, true);
    std::printf("catalogue: %d products in %.1f s, forced writes %s\n", products,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                forcedWrites ? "on" : "off");
}

} // namespace tallyra::bench
