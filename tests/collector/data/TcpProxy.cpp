#include "tests/collector/data/TcpProxy.h"

#include <atomic>
#include <vector>

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace tallyra::testing {

class TcpProxyWorker final : public QObject {
public:
    explicit TcpProxyWorker(quint16 destino)
        : m_destino(destino) {}

    // On the proxy's thread.
    quint16 abrir() {
        m_servidor = new QTcpServer(this);
        connect(m_servidor, &QTcpServer::newConnection, this, &TcpProxyWorker::aceitar);
        m_servidor->listen(QHostAddress::LocalHost, 0);
        m_porta = m_servidor->serverPort();
        return m_porta;
    }

    void setModo(TcpProxy::Modo modo) {
        m_modo = modo;
        if (modo == TcpProxy::Modo::Recusar) {
            m_servidor->close();
            cortarTodas();
        } else {
            if (!m_servidor->isListening())
                m_servidor->listen(QHostAddress::LocalHost, m_porta);
            if (modo == TcpProxy::Modo::CortarResposta || modo == TcpProxy::Modo::Travar) {
                // Connections kept alive from before must meet the new network too.
                cortarTodas();
            }
        }
    }

    std::atomic<int> cortadas{0};

private:
    struct Par {
        QPointer<QTcpSocket> cliente;
        QPointer<QTcpSocket> servidor;
    };

    void cortarTodas() {
        for (Par& par : m_pares) {
            if (par.cliente)
                par.cliente->abort();
            if (par.servidor)
                par.servidor->abort();
        }
        m_pares.clear();
    }

    void aceitar() {
        while (QTcpSocket* cliente = m_servidor->nextPendingConnection()) {
            cliente->setParent(this);
            auto* servidor = new QTcpSocket(this);
            m_pares.push_back({cliente, servidor});
            connect(cliente, &QTcpSocket::readyRead, this, [this, cliente, servidor] {
                if (m_modo == TcpProxy::Modo::Travar) {
                    cliente->readAll(); // read, never answered
                    return;
                }
                servidor->write(cliente->readAll());
            });
            connect(servidor, &QTcpSocket::readyRead, this, [this, cliente, servidor] {
                const QByteArray dados = servidor->readAll();
                if (m_modo == TcpProxy::Modo::CortarResposta) {
                    ++cortadas;
                    cliente->abort();
                    servidor->abort();
                    return;
                }
                if (m_modo == TcpProxy::Modo::Passar)
                    cliente->write(dados);
            });
            connect(cliente, &QTcpSocket::disconnected, servidor, &QTcpSocket::disconnectFromHost);
            connect(servidor, &QTcpSocket::disconnected, cliente, &QTcpSocket::disconnectFromHost);
            connect(cliente, &QTcpSocket::disconnected, cliente, &QObject::deleteLater);
            connect(servidor, &QTcpSocket::disconnected, servidor, &QObject::deleteLater);
            servidor->connectToHost(QHostAddress::LocalHost, m_destino);
        }
    }

    const quint16 m_destino;
    quint16 m_porta = 0;
    QTcpServer* m_servidor = nullptr;
    TcpProxy::Modo m_modo = TcpProxy::Modo::Passar;
    std::vector<Par> m_pares;
};

TcpProxy::TcpProxy(quint16 destino)
    : m_worker(new TcpProxyWorker(destino)) {
    m_worker->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
    QMetaObject::invokeMethod(
        m_worker, [this] { m_porta = m_worker->abrir(); }, Qt::BlockingQueuedConnection);
}

TcpProxy::~TcpProxy() {
    m_thread.quit();
    m_thread.wait();
}

void TcpProxy::setModo(Modo modo) {
    QMetaObject::invokeMethod(
        m_worker, [this, modo] { m_worker->setModo(modo); }, Qt::BlockingQueuedConnection);
}

int TcpProxy::respostasCortadas() const {
    return m_worker->cortadas.load();
}

} // namespace tallyra::testing
