// bench_tls: what HTTPS costs beside plain HTTP, in one run. The real ServiceHost serves a
// fixed listing reply (the size of a first page) on both ports with one user's credentials;
// the client and the server share this machine.
//
// - Kept-alive requests: one connection per transport, requests in alternating blocks so both
//   meet the same load; the median and mean time of a request and their difference.
// - Handshakes: TCP connect and TLS handshake (full, then resumed with the session the server
//   gave), against TCP connect alone. The service presents its certificate with the chain, as
//   it does with an authority of its own, and the client checks that chain against the
//   authority and the address, as a handheld that installed the authority does.
// - A whole first request on a new connection, both ways, from a client that keeps its TLS
//   context as the handheld's does.
//
//   bench_tls [--requests N] [--connections N] [--reply-bytes N]

#include "server/service/ParamSet.h"
#include "server/service/PasswordHash.h"
#include "server/service/ServiceHost.h"
#include "server/service/TlsIdentity.h"

#include <httplib.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <numeric>
#include <string>
#include <sys/socket.h>
#include <time.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// This process's processor time (client and server threads together), in milliseconds.
double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Figures {
    double p50 = 0, p90 = 0, p99 = 0;
    double trimmedMean = 0; // of the middle 90 %: the shared machine's pauses left out
};

Figures figures(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    Figures f;
    const std::size_t n = samples.size();
    f.p50 = samples[n / 2];
    f.p90 = samples[n * 90 / 100];
    f.p99 = samples[std::min(n - 1, n * 99 / 100)];
    const auto from = samples.begin() + static_cast<std::ptrdiff_t>(n / 20);
    const auto to = samples.end() - static_cast<std::ptrdiff_t>(n / 20);
    f.trimmedMean = std::accumulate(from, to, 0.0) / static_cast<double>(to - from);
    return f;
}

void print(const char* label, const Figures& f) {
    std::printf("  %-30s p50 %6.3f  p90 %6.3f  p99 %6.3f  média aparada %6.3f ms\n", label, f.p50,
                f.p90, f.p99, f.trimmedMean);
}

// A loopback TCP connection, with Nagle off as the service's clients have it; -1 on failure.
int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    return fd;
}

} // namespace

int main(int argc, char** argv) {
    int requests = 4000;
    int connections = 400;
    std::size_t replyBytes = 4200; // a first page of twenty products
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--requests")
            requests = std::stoi(argv[i + 1]);
        else if (arg == "--connections")
            connections = std::stoi(argv[i + 1]);
        else if (arg == "--reply-bytes")
            replyBytes = std::stoul(argv[i + 1]);
        else {
            std::cout << "Uso: bench_tls [--requests N] [--connections N] [--reply-bytes N]\n";
            return 2;
        }
    }

    std::string reply = "[";
    while (reply.size() + 200 < replyBytes)
        reply += "{\"CODIGO\": 15, \"DESCRICAO\": \"CAF\\u00C9 PIL\\u00C3O 500G\", \"PRECOVENDA\": "
                 "12.5, \"CODBARRA\": \"7891000100103\", \"QTD_ATUAL\": 10, \"PRECOCUSTO\": 8}, ";
    reply += "{}]";

    using namespace tallyra::service;
    ServiceHost host;
    host.setEvents({{"listarProduto",
                     DataMode::Raw,
                     {"termo_busca", "camerabarras", "pagina"},
                     [&](const ParamSet&, std::string& result) {
                         result = reply;
                     }}});
    ServiceSettings settings;
    settings.address = "127.0.0.1";
    settings.port = 0;
    settings.securePort = 0;
    const TlsIdentity authority = TlsIdentity::createAuthority("localhost");
    settings.tls =
        std::make_shared<const TlsIdentity>(TlsIdentity::issue(authority, "localhost", {}));
    settings.users = {{"bench", PasswordHash::make("bench-senha", 1000)}};
    host.setSettings(settings);
    host.setActive(true);
    const int plainPort = host.boundPort();
    const int securePort = host.boundSecurePort();
    std::printf("bench_tls: resposta de %zu bytes, %d requisições por transporte, %d conexões\n",
                reply.size(), requests, connections);

    // ---- kept-alive requests ----
    auto makeClient = [&](bool secure) {
        auto c = secure ? std::make_unique<httplib::Client>("https://127.0.0.1:" +
                                                            std::to_string(securePort))
                        : std::make_unique<httplib::Client>("127.0.0.1", plainPort);
        c->enable_server_certificate_verification(false); // the same certificate all along
        c->set_keep_alive(true);
        // As a handheld's client does: the request's header and body leave at once.
        c->set_tcp_nodelay(true);
        c->set_basic_auth("bench", "bench-senha");
        return c;
    };
    auto plain = makeClient(false);
    auto secure = makeClient(true);
    auto once = [](httplib::Client& c) {
        auto res = c.Post("/listarProduto", "pagina=1", "application/x-www-form-urlencoded");
        if (!res || res->status != 200) {
            std::cerr << "falhou: "
                      << (res ? std::to_string(res->status) : httplib::to_string(res.error()))
                      << "\n";
            std::exit(1);
        }
    };
    for (int i = 0; i < 200; ++i) {
        once(*plain);
        once(*secure);
    }
    std::vector<double> plainMs, secureMs;
    double plainCpu = 0, secureCpu = 0;
    constexpr int kBlock = 50;
    for (int done = 0; done < requests; done += kBlock) {
        for (auto [client, samples, cpu] : {std::tuple{plain.get(), &plainMs, &plainCpu},
                                            std::tuple{secure.get(), &secureMs, &secureCpu}}) {
            const double cpu0 = cpuMs();
            for (int i = 0; i < kBlock; ++i) {
                const auto t0 = Clock::now();
                once(*client);
                samples->push_back(msSince(t0));
            }
            *cpu += cpuMs() - cpu0;
        }
    }
    const Figures p = figures(plainMs), s = figures(secureMs);
    const double n = static_cast<double>(plainMs.size());
    std::printf("Requisição numa conexão mantida (tempo de resposta visto pelo cliente):\n");
    print("HTTP", p);
    print("HTTPS", s);
    std::printf("  processador por requisição (cliente e servidor): HTTP %.3f ms, HTTPS %.3f ms\n",
                plainCpu / n, secureCpu / n);
    std::printf("  HTTPS a mais: p50 %+.3f ms, média aparada %+.3f ms, processador %+.3f ms "
                "(meta: até 0,1 ms)\n",
                s.p50 - p.p50, s.trimmedMean - p.trimmedMean, (secureCpu - plainCpu) / n);

    // ---- handshakes ----
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    X509_STORE_add_cert(SSL_CTX_get_cert_store(context), authority.certificate());
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    X509_VERIFY_PARAM_set1_ip_asc(SSL_CTX_get0_param(context), "127.0.0.1");
    std::vector<double> tcpMs, fullMs, resumedMs;
    SSL_SESSION* session = nullptr;
    for (int i = 0; i < connections; ++i) {
        auto t0 = Clock::now();
        int fd = connectTo(plainPort);
        tcpMs.push_back(msSince(t0));
        ::close(fd);

        for (const bool resume : {false, true}) {
            t0 = Clock::now();
            fd = connectTo(securePort);
            SSL* ssl = SSL_new(context);
            SSL_set_fd(ssl, fd);
            if (resume && session)
                SSL_set_session(ssl, session);
            if (SSL_connect(ssl) != 1 || SSL_get_verify_result(ssl) != X509_V_OK) {
                std::cerr << "handshake falhou (ou a cadeia não foi verificada)\n";
                return 1;
            }
            (resume ? resumedMs : fullMs).push_back(msSince(t0));
            // The server's session tickets come after the handshake (TLS 1.3): one request
            // reads them, so the session can be resumed next time.
            const std::string request = "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
            SSL_write(ssl, request.data(), static_cast<int>(request.size()));
            char buffer[512];
            while (SSL_read(ssl, buffer, sizeof buffer) > 0) {
            }
            if (!resume) {
                if (session)
                    SSL_SESSION_free(session);
                session = SSL_get1_session(ssl);
            } else if (!SSL_session_reused(ssl)) {
                std::cerr << "sessão não retomada\n";
            }
            SSL_shutdown(ssl);
            SSL_free(ssl);
            ::close(fd);
        }
    }
    if (session)
        SSL_SESSION_free(session);
    SSL_CTX_free(context);
    const Figures tcp = figures(tcpMs), full = figures(fullMs), resumed = figures(resumedMs);
    std::printf("Conexão nova:\n");
    print("TCP (HTTP)", tcp);
    print("TCP + handshake TLS completo", full);
    print("TCP + handshake TLS retomado", resumed);
    std::printf("  handshake completo: p50 %.3f ms além do TCP (meta: até 5 ms)\n",
                full.p50 - tcp.p50);

    // ---- a first request on a new connection, as a client that keeps its TLS context ----
    const std::string listing =
        "POST /listarProduto HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 8\r\n"
        "Authorization: Basic YmVuY2g6YmVuY2gtc2VuaGE=\r\n\r\npagina=1";
    SSL_CTX* clientContext = SSL_CTX_new(TLS_client_method());
    std::vector<double> firstPlain, firstSecure;
    std::size_t plainBytes = 0, secureBytes = 0;
    for (int i = 0; i < connections; ++i) {
        auto t0 = Clock::now();
        int fd = connectTo(plainPort);
        ::send(fd, listing.data(), listing.size(), 0);
        char buffer[8192];
        std::size_t got = 0;
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            got += static_cast<std::size_t>(n);
        firstPlain.push_back(msSince(t0));
        plainBytes = got;
        ::close(fd);

        t0 = Clock::now();
        fd = connectTo(securePort);
        SSL* ssl = SSL_new(clientContext);
        SSL_set_fd(ssl, fd);
        got = 0;
        if (SSL_connect(ssl) == 1) {
            SSL_write(ssl, listing.data(), static_cast<int>(listing.size()));
            for (int n; (n = SSL_read(ssl, buffer, sizeof buffer)) > 0;)
                got += static_cast<std::size_t>(n);
        }
        firstSecure.push_back(msSince(t0));
        secureBytes = got;
        SSL_free(ssl);
        ::close(fd);
    }
    SSL_CTX_free(clientContext);
    if (plainBytes != secureBytes || plainBytes < reply.size()) {
        std::cerr << "respostas diferentes: " << plainBytes << " e " << secureBytes << " bytes\n";
        return 1;
    }
    std::printf("Primeira requisição numa conexão nova (resposta inteira, %zu bytes):\n",
                plainBytes);
    print("HTTP", figures(firstPlain));
    print("HTTPS", figures(firstSecure));
    host.setActive(false);
    return 0;
}
