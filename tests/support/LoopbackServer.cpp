/*
 * Runs an httplib server on a background thread and lets a test hold its handlers back. Handlers
 * and test share two flags, m_holding and m_stopping, both guarded by m_gate and announced through
 * m_released. Once stop() has set m_stopping it stays set, so later waits return at once.
 */
#include "tests/support/LoopbackServer.h"

#include "server/service/TlsIdentity.h"

#include <chrono>
#include <stdexcept>

namespace tallyra::testing {

LoopbackServer::LoopbackServer(std::shared_ptr<const tallyra::service::TlsIdentity> tls)
    : m_secure(tls != nullptr) {
    if (!tls) {
        m_server = std::make_unique<httplib::Server>();
        return;
    }
    m_server = std::make_unique<httplib::SSLServer>([tls](SSL_CTX& context) {
        return SSL_CTX_use_certificate(&context, tls->certificate()) == 1 &&
               SSL_CTX_use_PrivateKey(&context, tls->privateKey()) == 1;
    });
}

LoopbackServer::~LoopbackServer() {
    stop();
}

void LoopbackServer::start() {
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("stub: no free port");
    // The socket listens from bind on, so clients may connect before the loop runs.
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    while (!m_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void LoopbackServer::stop() {
    {
        // Held handlers must be let go before the join below, because the loop cannot finish while
        // one of them waits. Setting the flag under the lock keeps a waiter from missing the
        // notification between its check and its sleep.
        std::lock_guard lock(m_gate);
        m_stopping = true;
    }
    m_released.notify_all();
    if (m_thread.joinable()) {
        m_server->stop();
        m_thread.join();
    }
}

void LoopbackServer::hold() {
    std::lock_guard lock(m_gate);
    m_holding = true;
}

void LoopbackServer::release() {
    {
        std::lock_guard lock(m_gate);
        m_holding = false;
    }
    m_released.notify_all();
}

void LoopbackServer::waitWhileHeld() {
    std::unique_lock lock(m_gate);
    m_released.wait(lock, [this] { return !m_holding || m_stopping; });
}

} // namespace tallyra::testing
