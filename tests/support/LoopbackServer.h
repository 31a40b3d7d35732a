#pragma once

#include <httplib.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace tallyra::service {
class TlsIdentity;
}

namespace tallyra::testing {

// The running part of a stand-in HTTP server: an httplib server on a free loopback port, its
// loop on a thread of its own, and a gate that holds replies back to stand for a slow server.
// A stub registers its routes on http(), then calls start(); its destructor calls stop()
// before its own state goes, since handlers may still be running until then. Given an
// identity, it speaks HTTPS with that certificate.
class LoopbackServer final {
public:
    explicit LoopbackServer(std::shared_ptr<const tallyra::service::TlsIdentity> tls = nullptr);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    httplib::Server& http() { return *m_server; }
    bool secure() const { return m_secure; }

    // Binds to a free port of 127.0.0.1 and returns once the loop runs (stop() only reaches a
    // running loop). Throws if no port is free.
    void start();
    // Lets held handlers go, stops the loop and waits for it; safe to call more than once.
    void stop();
    int port() const { return m_port; }

    // While holding, handlers that call waitWhileHeld() wait until release() or stop().
    void hold();
    void release();
    void waitWhileHeld();

private:
    std::unique_ptr<httplib::Server> m_server;
    bool m_secure = false;
    std::thread m_thread;
    int m_port = 0;

    std::mutex m_gate;
    std::condition_variable m_released;
    bool m_holding = false;
    bool m_stopping = false;
};

} // namespace tallyra::testing
