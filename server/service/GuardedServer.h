#pragma once

#include "server/service/ConnectionLimits.h"

#include <httplib.h>

#include <chrono>
#include <functional>
#include <memory>

namespace tallyra::service {

// How long a client has to send a request whole, and how many connections it may hold.
struct ConnectionRules {
    // From the first byte of a request (on a new connection, from its arrival, TLS handshake
    // included) until its headers are read; then from there until its body is read. A
    // deadline for the whole, not for each read: a client sending a byte now and then is
    // dropped as surely as one that sends nothing.
    std::chrono::milliseconds headers{10000};
    std::chrono::milliseconds body{10000};
};

// An HTTP (or, with `tls`, HTTPS) server of the library whose connections are served by the
// service itself: each is admitted through `limits` first (beyond them a plain one is answered
// 503 with a Portuguese text and closed, a secure one closed before its handshake), and each
// request must arrive within `rules`. Between requests a kept-alive connection waits as the
// library's keep-alive timeout says. `limits` must outlive the server.
std::unique_ptr<httplib::Server> guardedServer(ConnectionLimits& limits, ConnectionRules rules);
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
std::unique_ptr<httplib::Server>
guardedSecureServer(ConnectionLimits& limits, ConnectionRules rules,
                    const std::function<bool(SSL_CTX&)>& setupContext);
#endif

// Called by the handler on the connection's thread: the request's headers are read, its body
// now has the body's time; and once the body is read, the request is whole and no deadline
// runs while it is answered. Both do nothing on other threads.
void requestHeadersRead() noexcept;
void requestBodyRead() noexcept;

} // namespace tallyra::service
