#include "bench/support/BenchSupport.h"

#include "server/db/Connection.h"
#include "server/db/DatabaseAdmin.h"
#include "tools/DemoDatabase.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

int connectFrom(const std::string& source, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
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

int askGet(int fd, const std::string& target, const std::string& authorization, bool keepAlive) {
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: x\r\n" +
                                std::string(keepAlive ? "" : "Connection: close\r\n") +
                                authorization + "\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size()))
        return 0;
    std::string reply;
    char buffer[4096];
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

} // namespace tallyra::bench
