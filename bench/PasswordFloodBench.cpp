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
using tallyra::service::ServiceHost;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A loopback connection from `source` to `port`; -1 on failure.
int connectFrom(const char* source, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One request on `fd`, read to the end of its reply; the status, 0 when there was no reply.
int ask(int fd, const std::string& authorization, bool keepAlive) {
    const std::string request = "GET /eco HTTP/1.1\r\nHost: x\r\n" +
                                std::string(keepAlive ? "" : "Connection: close\r\n") +
                                authorization + "\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size()))
        return 0;
    std::string reply;
    char buffer[2048];
    std::size_t headerEnd = std::string::npos;
    std::size_t length = 0;
    while (headerEnd == std::string::npos || reply.size() < headerEnd + 4 + length) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return 0;
        reply.append(buffer, static_cast<std::size_t>(n));
        if (headerEnd == std::string::npos &&
            (headerEnd = reply.find("\r\n\r\n")) != std::string::npos) {
            const std::size_t at = reply.find("Content-Length: ");
            length = at < headerEnd ? std::strtoul(reply.c_str() + at + 16, nullptr, 10) : 0;
        }
    }
    return std::atoi(reply.c_str() + 9);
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
                ask(fd, floodAuthorization, false);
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
        if (fd >= 0 && ask(fd, right, false) == 200)
            run.fresh.push_back(msSince(start));
        if (fd >= 0)
            ::close(fd);
        start = Clock::now();
        if (ask(keptFd, right, true) == 200)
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
