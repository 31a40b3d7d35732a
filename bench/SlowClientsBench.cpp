// bench_slow_clients: what clients that send their requests a byte at a time cost a handheld.
// The real ServiceHost (plain HTTP, its default limits: a request's headers within 10 s, its
// body within 10 s more, 32 connections per address and 256 in all) answers a fixed reply;
// 300 slow clients from ten loopback addresses (127.0.0.2-11, 30 each) send one byte a second,
// half of them of their headers and half of their bodies, and connect again whenever they are
// dropped, while 127.0.0.1 scans on a kept-alive connection and on a new connection each time.
// Prints the scans' times without and with the slow clients, and how long the service held a
// slow client; fails nothing.
//
//   bench_slow_clients [--seconds N] [--clients N]

#include "bench/support/BenchSupport.h"
#include "server/service/ParamSet.h"
#include "server/service/PasswordHash.h"
#include "server/service/ServiceHost.h"
#include "server/text/Base64.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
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

// The slow clients, all on one thread: each sends one byte a second and connects again when
// the service ends its connection.
class SlowClients {
public:
    SlowClients(int port, int count, const std::string& authorization)
        : m_port(port) {
        const std::string body = "POST /listarProduto HTTP/1.1\r\nHost: x\r\n" + authorization +
                                 "Content-Type: application/x-www-form-urlencoded\r\n"
                                 "Content-Length: 100000\r\n\r\n";
        for (int i = 0; i < count; ++i) {
            Client c;
            c.source = "127.0.0." + std::to_string(2 + i % 10);
            c.start = i % 2 ? body : std::string("GET /listarProduto HTTP/1.1\r\nHost: x\r\n");
            m_clients.push_back(c);
        }
        m_thread = std::thread([this] { run(); });
    }
    ~SlowClients() {
        m_running = false;
        m_thread.join();
        for (Client& c : m_clients)
            if (c.fd >= 0)
                ::close(c.fd);
    }
    // Whole seconds the service held each slow connection it ended; how many it refused at once.
    std::vector<double> held() const {
        std::lock_guard lock(m_mutex);
        return m_held;
    }
    long refused() const { return m_refused; }
    int open() const { return m_open; }

private:
    struct Client {
        std::string source;
        std::string start;
        int fd = -1;
        Clock::time_point since;
        Clock::time_point nextByte;
    };

    void connect(Client& c) {
        c.fd = connectFrom(c.source, m_port);
        c.since = Clock::now();
        c.nextByte = c.since + std::chrono::seconds(1);
        if (c.fd >= 0 && ::send(c.fd, c.start.data(), c.start.size(), MSG_NOSIGNAL) !=
                             static_cast<ssize_t>(c.start.size())) {
            ::close(c.fd);
            c.fd = -1;
        }
    }

    // The service ended the connection: a refusal at once, or a drop after a while.
    void ended(Client& c) {
        const double ms = msSince(c.since);
        ::close(c.fd);
        c.fd = -1;
        if (ms < 500) {
            ++m_refused;
        } else {
            std::lock_guard lock(m_mutex);
            m_held.push_back(ms / 1000);
        }
    }

    void run() {
        for (Client& c : m_clients)
            connect(c);
        while (m_running) {
            int open = 0;
            for (Client& c : m_clients) {
                if (c.fd < 0) {
                    connect(c);
                    continue;
                }
                pollfd p{c.fd, POLLIN, 0};
                if (::poll(&p, 1, 0) > 0) {
                    char buffer[4096];
                    if (::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT) <= 0 ||
                        (p.revents & (POLLHUP | POLLERR))) {
                        ended(c);
                        continue;
                    }
                }
                if (Clock::now() >= c.nextByte) {
                    c.nextByte += std::chrono::seconds(1);
                    if (::send(c.fd, "a", 1, MSG_NOSIGNAL) != 1) {
                        ended(c);
                        continue;
                    }
                }
                ++open;
            }
            m_open = open;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    int m_port;
    std::vector<Client> m_clients;
    std::atomic<bool> m_running{true};
    std::atomic<long> m_refused{0};
    std::atomic<int> m_open{0};
    mutable std::mutex m_mutex;
    std::vector<double> m_held;
    std::thread m_thread;
};

struct Scans {
    std::vector<double> kept;  // ms, one kept-alive connection
    std::vector<double> fresh; // ms, a new connection each time
    int failed = 0;
};

Scans measure(int port, const std::string& authorization, double seconds) {
    Scans scans;
    int kept = connectFrom("127.0.0.1", port);
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        auto start = Clock::now();
        if (kept >= 0 && askGet(kept, "/listarProduto?pagina=1", authorization, true) == 200) {
            scans.kept.push_back(msSince(start));
        } else {
            ++scans.failed;
            if (kept >= 0)
                ::close(kept);
            kept = connectFrom("127.0.0.1", port); // the keep-alive timeout may have ended it
        }
        start = Clock::now();
        const int fd = connectFrom("127.0.0.1", port);
        if (fd >= 0 && askGet(fd, "/listarProduto?pagina=1", authorization, false) == 200)
            scans.fresh.push_back(msSince(start));
        else
            ++scans.failed;
        if (fd >= 0)
            ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (kept >= 0)
        ::close(kept);
    return scans;
}

void print(const char* label, const Scans& s) {
    using tallyra::bench::percentile;
    std::printf("%-34s kept-alive p50 %6.2f p99 %6.2f ms | new connection p50 %6.2f p99 %6.2f "
                "ms | failed %d\n",
                label, percentile(s.kept, 0.5), percentile(s.kept, 0.99), percentile(s.fresh, 0.5),
                percentile(s.fresh, 0.99), s.failed);
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 30;
    int clients = 300;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--clients") == 0)
            clients = std::atoi(argv[++i]);
    }

    ServiceHost host;
    // A page of ten products, as a scan's reply is.
    std::string page = "[";
    for (int i = 0; i < 10; ++i)
        page += std::string(i ? ", " : "") +
                "{\"CODIGO\": 15, \"DESCRICAO\": \"CAF\\u00C9 500G\", \"PRECOVENDA\": 12.5, "
                "\"CODBARRA\": \"7891000100103\", \"QTD_ATUAL\": 10, \"PRECOCUSTO\": 8}";
    page += "]";
    host.setEvents({{"listarProduto",
                     tallyra::service::DataMode::Raw,
                     {"pagina"},
                     [page](auto&, std::string& r) {
                         r = page;
                     }}});
    tallyra::service::ServiceSettings settings;
    settings.address = "127.0.0.1";
    settings.port = 0;
    settings.users = {{"coletor", tallyra::service::PasswordHash::make("s3nh@")}};
    host.setSettings(settings);
    host.setActive(true);
    const int port = host.boundPort();
    const std::string authorization =
        "Authorization: Basic " + tallyra::text::encodeBase64("coletor:s3nh@") + "\r\n";

    std::printf("load %s\n", tallyra::bench::loadAverage().c_str());
    measure(port, authorization, 0.2); // warms the verified pair
    print("alone", measure(port, authorization, std::min(seconds, 5.0)));
    {
        SlowClients slow(port, clients, authorization);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        char label[64];
        std::snprintf(label, sizeof label, "while %d slow clients trickle", clients);
        print(label, measure(port, authorization, seconds));
        const std::vector<double> held = slow.held();
        std::printf("slow connections open at the end %d; ended by the service %zu, held p50 "
                    "%.1f s, max %.1f s; refused at once %ld\n",
                    slow.open(), held.size(), tallyra::bench::percentile(held, 0.5),
                    held.empty() ? 0.0 : *std::max_element(held.begin(), held.end()),
                    slow.refused());
    }
    host.setActive(false);
    return 0;
}
