// bench_password_flood: what a flood of refused requests from one address costs a handheld at
// another address. The real ServiceHost (plain HTTP, the production password hash) answers a
// fixed reply; 16 threads flood it from 127.0.0.1, either with a wrong password (refused at
// once once the address is held back) or without credentials, while 127.0.0.2 asks with the
// right password, on a new connection each time and on a kept-alive one. Prints figures; not a
// test.
//
//   bench_password_flood [--seconds N]

#include "bench/support/BenchSupport.h"
#include "server/service/ParamSet.h"
#include "server/service/PasswordHash.h"
#include "server/service/ServiceHost.h"
#include "server/text/Base64.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using tallyra::bench::askGet;
using tallyra::bench::connectFrom;
using tallyra::service::ServiceHost;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Run {
    std::vector<double> fresh; // ms, a new connection per request
    std::vector<double> kept;  // ms, one kept-alive connection
    long flood = 0;
};

Run measure(int port, const std::string& floodAuthorization, const std::string& right,
            double seconds) {
    Run run;
    std::atomic<bool> flooding{true};
    std::atomic<long> floodCount{0};
    std::vector<std::thread> flood;
    for (int t = 0; t < 16; ++t)
        flood.emplace_back([&] {
            while (flooding) {
                const int fd = connectFrom("127.0.0.1", port);
                if (fd < 0)
                    continue;
                askGet(fd, "/eco", floodAuthorization, false);
                ::close(fd);
                ++floodCount;
            }
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int keptFd = connectFrom("127.0.0.2", port);
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        auto start = Clock::now();
        const int fd = connectFrom("127.0.0.2", port);
        if (fd >= 0 && askGet(fd, "/eco", right, false) == 200)
            run.fresh.push_back(msSince(start));
        if (fd >= 0)
            ::close(fd);
        start = Clock::now();
        if (askGet(keptFd, "/eco", right, true) == 200)
            run.kept.push_back(msSince(start));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::close(keptFd);
    flooding = false;
    for (auto& t : flood)
        t.join();
    run.flood = floodCount;
    return run;
}

void print(const char* label, const Run& run, double seconds) {
    using tallyra::bench::percentile;
    std::printf("%-28s flood %7.0f/s | new connection p50 %6.2f p99 %6.2f ms | kept-alive p50 "
                "%6.2f p99 %6.2f ms\n",
                label, static_cast<double>(run.flood) / seconds, percentile(run.fresh, 0.5),
                percentile(run.fresh, 0.99), percentile(run.kept, 0.5), percentile(run.kept, 0.99));
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 5;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::atof(argv[++i]);

    ServiceHost host;
    host.setEvents({{"eco", tallyra::service::DataMode::Raw, {}, [](auto&, std::string& r) {
                         r = "[]";
                     }}});
    tallyra::service::ServiceSettings settings;
    settings.address = "127.0.0.1";
    settings.port = 0;
    settings.users = {{"coletor", tallyra::service::PasswordHash::make("s3nh@")}};
    host.setSettings(settings);
    host.setActive(true);
    const int port = host.boundPort();
    const auto basic = [](const char* pair) {
        return "Authorization: Basic " + tallyra::text::encodeBase64(pair) + "\r\n";
    };
    const std::string right = basic("coletor:s3nh@");

    std::printf("load %s\n", tallyra::bench::loadAverage().c_str());
    Run quiet = measure(port, "", right, 0); // warms the verified pair
    (void)quiet;
    const auto before = host.counters();
    print("no credentials", measure(port, "", right, seconds), seconds);
    print("wrong password", measure(port, basic("coletor:chute"), right, seconds), seconds);
    const auto after = host.counters();
    std::printf(
        "hashes computed %llu, refused without a hash %llu\n",
        static_cast<unsigned long long>(after.passwordHashes - before.passwordHashes),
        static_cast<unsigned long long>(after.throttledRefusals - before.throttledRefusals));
    host.setActive(false);
    return 0;
}
