#pragma once

#include <QHostAddress>
#include <QObject>
#include <QThread>

namespace tallyra::testing {

class TcpProxyWorker;

// A stand-in for the shop's Wi-Fi between the collector and the real service: a TCP proxy on
// a loopback port of its own, run on a thread of its own, that passes bytes both ways, or
// fails the way a weak network does.
class TcpProxy final {
public:
    enum class Modo {
        Passar,         // bytes pass both ways
        Recusar,        // nothing listens (connections are refused) and open ones are cut
        CortarResposta, // requests reach the server, which books them; its replies are dropped
                        // and the connection is closed
        Travar          // connections are accepted and requests read, and nothing more happens
    };

    // Forwards to the service at `destino`.
    explicit TcpProxy(quint16 destino);
    ~TcpProxy();
    TcpProxy(const TcpProxy&) = delete;
    TcpProxy& operator=(const TcpProxy&) = delete;

    quint16 porta() const { return m_porta; }
    void setModo(Modo modo);
    // Replies the server sent that were dropped (CortarResposta).
    int respostasCortadas() const;

private:
    QThread m_thread;
    TcpProxyWorker* m_worker; // lives on m_thread
    quint16 m_porta = 0;
};

} // namespace tallyra::testing
