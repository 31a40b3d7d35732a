#include "server/service/GuardedServer.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace tallyra::service {

namespace {

using Clock = std::chrono::steady_clock;

#ifdef _WIN32
int pollSocket(socket_t sock, short events, int milliseconds) {
    WSAPOLLFD p{sock, events, 0};
    return WSAPoll(&p, 1, milliseconds);
}
bool wouldBlock() {
    const int e = WSAGetLastError();
    return e == WSAEWOULDBLOCK || e == WSAEINTR;
}
void setNonBlocking(socket_t sock) {
    u_long on = 1;
    ioctlsocket(sock, FIONBIO, &on);
}
constexpr int kSendFlags = 0;
#else
int pollSocket(socket_t sock, short events, int milliseconds) {
    pollfd p{sock, events, 0};
    int n;
    do {
        n = ::poll(&p, 1, milliseconds);
    } while (n < 0 && errno == EINTR);
    return n;
}
bool wouldBlock() {
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}
void setNonBlocking(socket_t sock) {
    ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) | O_NONBLOCK);
}
constexpr int kSendFlags = MSG_NOSIGNAL;
#endif

void closeSocket(socket_t sock) {
#ifdef _WIN32
    ::shutdown(sock, SD_BOTH);
    ::closesocket(sock);
#else
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
#endif
}

// The numeric address and port of either end of a connection.
void addressOf(socket_t sock, bool peer, std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    auto* a = reinterpret_cast<sockaddr*>(&address);
    if ((peer ? ::getpeername(sock, a, &length) : ::getsockname(sock, a, &length)) != 0)
        return;
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    if (::getnameinfo(a, length, host, sizeof host, service, sizeof service,
                      NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return;
    ip = host;
    port = std::atoi(service);
}

// The deadline of the request being read on this thread's connection, if one runs.
struct RequestClock {
    std::optional<Clock::time_point> deadline;
    std::chrono::milliseconds bodyTime{0};
};
thread_local RequestClock* t_clock = nullptr;

// A client connection as the library reads and writes it. Reads wait at most the read
// timeout for each piece and never past the request's deadline; writes wait at most the write
// timeout. The socket is non-blocking, so no single call can outwait either.
class GuardedStream : public httplib::Stream {
public:
    GuardedStream(socket_t sock, RequestClock& clock, std::chrono::milliseconds readTimeout,
                  std::chrono::milliseconds writeTimeout)
        : m_sock(sock)
        , m_clock(clock)
        , m_readTimeout(readTimeout)
        , m_writeTimeout(writeTimeout) {}

    bool is_readable() const override { return m_offset < m_buffer.size() || pending(); }
    bool is_writable() const override {
        return pollSocket(m_sock, POLLOUT, static_cast<int>(m_writeTimeout.count())) > 0;
    }

    ssize_t read(char* ptr, size_t size) override {
        if (m_offset == m_buffer.size()) {
            // The library reads headers a byte at a time: one receive fills a buffer instead.
            m_buffer.resize(kBuffer);
            const ssize_t n = receive(m_buffer.data(), m_buffer.size());
            if (n <= 0) {
                m_buffer.clear();
                m_offset = 0;
                return n;
            }
            m_buffer.resize(static_cast<std::size_t>(n));
            m_offset = 0;
        }
        const std::size_t n = std::min(size, m_buffer.size() - m_offset);
        std::memcpy(ptr, m_buffer.data() + m_offset, n);
        m_offset += n;
        return static_cast<ssize_t>(n);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        addressOf(m_sock, true, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        addressOf(m_sock, false, ip, port);
    }
    socket_t socket() const override { return m_sock; }

    // Waits until the socket can be read (POLLIN) or written (POLLOUT): for a read at most the
    // read timeout and never past the request's deadline, for a write the write timeout.
    bool waitFor(short events) const {
        std::chrono::milliseconds wait = m_writeTimeout;
        if (events == POLLIN) {
            wait = m_readTimeout;
            if (m_clock.deadline) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    *m_clock.deadline - Clock::now());
                if (left.count() <= 0)
                    return false;
                wait = std::min(wait, left + std::chrono::milliseconds(1));
            }
        }
        return pollSocket(m_sock, events, static_cast<int>(wait.count())) > 0;
    }

protected:
    std::chrono::milliseconds writeTimeout() const { return m_writeTimeout; }
    // Bytes received into `ptr`; 0 at the connection's end, -1 on failure or when a wait
    // ran out.
    virtual ssize_t receive(char* ptr, size_t size) = 0;
    virtual bool pending() const { return false; }

    socket_t m_sock;

private:
    static constexpr std::size_t kBuffer = 4096;
    RequestClock& m_clock;
    std::chrono::milliseconds m_readTimeout;
    std::chrono::milliseconds m_writeTimeout;
    std::vector<char> m_buffer;
    std::size_t m_offset = 0;
};

class PlainStream final : public GuardedStream {
public:
    using GuardedStream::GuardedStream;

    ssize_t write(const char* ptr, size_t size) override {
        for (;;) {
            const auto n = ::send(m_sock, ptr, static_cast<int>(size), kSendFlags);
            if (n >= 0)
                return static_cast<ssize_t>(n);
            if (!wouldBlock() || !waitFor(POLLOUT))
                return -1;
        }
    }

private:
    ssize_t receive(char* ptr, size_t size) override {
        for (;;) {
            if (!waitFor(POLLIN))
                return -1;
            const auto n = ::recv(m_sock, ptr, static_cast<int>(size), 0);
            if (n >= 0)
                return static_cast<ssize_t>(n);
            if (!wouldBlock())
                return -1;
        }
    }
};

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
class TlsStream final : public GuardedStream {
public:
    TlsStream(SSL* ssl, socket_t sock, RequestClock& clock, std::chrono::milliseconds readTimeout,
              std::chrono::milliseconds writeTimeout)
        : GuardedStream(sock, clock, readTimeout, writeTimeout)
        , m_ssl(ssl) {}

    // Runs `operation` (SSL_accept, SSL_read, SSL_write) until it is done, waiting for the
    // socket as it asks; its result, or -1 when it failed or a wait ran out.
    template <class Operation> int complete(Operation operation, bool reading) {
        for (;;) {
            ERR_clear_error();
            const int n = operation();
            if (n > 0)
                return n;
            const int error = SSL_get_error(m_ssl, n);
            if (error == SSL_ERROR_ZERO_RETURN)
                return 0;
            // A read (and the handshake) waits within the request's deadline; a write within
            // the write timeout, whatever the protocol waits for.
            if (error == SSL_ERROR_WANT_READ) {
                const bool ready =
                    reading
                        ? waitFor(POLLIN)
                        : pollSocket(m_sock, POLLIN, static_cast<int>(writeTimeout().count())) > 0;
                if (!ready)
                    return -1;
            } else if (error == SSL_ERROR_WANT_WRITE) {
                if (!waitFor(POLLOUT))
                    return -1;
            } else {
                return -1;
            }
        }
    }

    ssize_t write(const char* ptr, size_t size) override {
        const int length = static_cast<int>(std::min<size_t>(size, 1 << 30));
        return complete([&] { return SSL_write(m_ssl, ptr, length); }, false);
    }

private:
    ssize_t receive(char* ptr, size_t size) override {
        const int length = static_cast<int>(std::min<size_t>(size, 1 << 30));
        return complete([&] { return SSL_read(m_ssl, ptr, length); }, true);
    }
    bool pending() const override { return SSL_pending(m_ssl) > 0; }

    SSL* m_ssl;
};
#endif

// The library's server with its connections served here. Base is httplib::Server or
// httplib::SSLServer; the library calls process_and_close_socket for every connection it
// accepts, on the thread its task queue gives it.
template <class Base> class Guarded final : public Base {
public:
    template <class... Args>
    Guarded(ConnectionLimits& limits, ConnectionRules rules, Args&&... args)
        : Base(std::forward<Args>(args)...)
        , m_limits(limits)
        , m_rules(rules) {}

private:
    bool process_and_close_socket(socket_t sock) override {
        std::string address;
        int port = 0;
        addressOf(sock, true, address, port);
        if (!m_limits.admit(address)) {
            refuse(sock);
            closeSocket(sock);
            return false;
        }
        setNonBlocking(sock);
        RequestClock clock;
        clock.bodyTime = m_rules.body;
        t_clock = &clock;
        const bool served = serve(sock, clock);
        t_clock = nullptr;
        // Counted no more before the client can see the end, so it may connect again at once.
        m_limits.release(address);
        closeSocket(sock);
        return served;
    }

    // A connection beyond the limits: over plain HTTP a reply that says why, written only if
    // the socket takes it at once; over TLS nothing (a reply would first cost a handshake).
    void refuse(socket_t sock) {
        if constexpr (std::is_same_v<Base, httplib::Server>) {
            static const std::string text = "Conexões demais com o servidor: tente de novo em "
                                            "instantes.";
            static const std::string reply =
                "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; "
                "charset=utf-8\r\nContent-Length: " +
                std::to_string(text.size()) + "\r\nRetry-After: 5\r\nConnection: close\r\n\r\n" +
                text;
            setNonBlocking(sock);
            (void)::send(sock, reply.data(), static_cast<int>(reply.size()), kSendFlags);
        }
    }

    std::chrono::milliseconds readTimeout() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::seconds(this->read_timeout_sec_) +
            std::chrono::microseconds(this->read_timeout_usec_));
    }
    std::chrono::milliseconds writeTimeout() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::seconds(this->write_timeout_sec_) +
            std::chrono::microseconds(this->write_timeout_usec_));
    }

    bool serve(socket_t sock, RequestClock& clock) {
        clock.deadline = Clock::now() + m_rules.headers;
        if constexpr (std::is_same_v<Base, httplib::Server>) {
            PlainStream stream(sock, clock, readTimeout(), writeTimeout());
            return requests(stream, clock, [](httplib::Request&) {});
        } else {
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
            SSL* ssl = SSL_new(this->ssl_context());
            if (!ssl)
                return false;
            SSL_set_fd(ssl, static_cast<int>(sock));
            TlsStream stream(ssl, sock, clock, readTimeout(), writeTimeout());
            // The handshake is part of the first request's time.
            bool served = stream.complete([&] { return SSL_accept(ssl); }, true) == 1;
            if (served) {
                served = requests(stream, clock, [ssl](httplib::Request& req) { req.ssl = ssl; });
                if (served) {
                    ERR_clear_error();
                    SSL_shutdown(ssl); // once, without waiting for the client's
                }
            }
            SSL_free(ssl);
            ERR_clear_error();
            return served;
#else
            return false;
#endif
        }
    }

    // The connection's requests, one after the other while it is kept alive.
    bool requests(GuardedStream& stream, RequestClock& clock,
                  const std::function<void(httplib::Request&)>& setup) {
        const int keepAlive = static_cast<int>(
            std::chrono::milliseconds(std::chrono::seconds(this->keep_alive_timeout_sec_)).count());
        bool served = false;
        bool first = true;
        for (std::size_t left = this->keep_alive_max_count_;
             left > 0 && this->svr_sock_ != INVALID_SOCKET; --left) {
            // Waiting for the next request is the keep-alive timeout's affair; its time starts
            // with its first byte. The first request's time started with the connection.
            if (!first) {
                clock.deadline.reset();
                if (!stream.is_readable() && pollSocket(stream.socket(), POLLIN, keepAlive) <= 0)
                    break;
                clock.deadline = Clock::now() + m_rules.headers;
            }
            first = false;
            bool closed = false;
            served = this->process_request(stream, left == 1, closed, setup);
            if (!served || closed)
                break;
        }
        return served;
    }

    ConnectionLimits& m_limits;
    const ConnectionRules m_rules;
};

} // namespace

std::unique_ptr<httplib::Server> guardedServer(ConnectionLimits& limits, ConnectionRules rules) {
    return std::make_unique<Guarded<httplib::Server>>(limits, rules);
}

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
std::unique_ptr<httplib::Server>
guardedSecureServer(ConnectionLimits& limits, ConnectionRules rules,
                    const std::function<bool(SSL_CTX&)>& setupContext) {
    return std::make_unique<Guarded<httplib::SSLServer>>(limits, rules, setupContext);
}
#endif

void requestHeadersRead() noexcept {
    if (t_clock)
        t_clock->deadline = Clock::now() + t_clock->bodyTime;
}

void requestBodyRead() noexcept {
    if (t_clock)
        t_clock->deadline.reset();
}

} // namespace tallyra::service
