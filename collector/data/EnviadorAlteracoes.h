#pragma once

#include "collector/data/Alteracao.h"
#include "collector/data/HttpBasicAuthenticator.h"
#include "collector/data/RestClient.h"
#include "collector/data/ResultadoEnvio.h"
#include "collector/data/WorkerThread.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include <QLocale>
#include <QString>
#include <QUrl>

namespace tallyra::collector {

// Where the queue's requests go: the server's base URL and, over HTTPS, the fingerprint of the
// one certificate accepted there.
struct DestinoEnvio {
    QUrl url;
    QString impressao;
};

// The queue's one sender: a thread of its own that sends the pending changes of banco.db in
// their order, each with the credentials of the person who made it, and settles each by its
// answer. Accepted (200): leaves the queue. No complete answer, or the server failing (5xx):
// stays, and the sender pauses 2 s, then twice as long each time up to 60 s; a request that
// succeeds (here or anywhere in the app, see agora()) ends the pause at once, and so does a
// probe of the server's port, made every 2 s while no server was found. Refused (4xx):
// kept as refused with the server's text, and the next change goes. A change is never sent
// by two threads, and its id is the same on every send, so the server books it once.
class EnviadorAlteracoes final {
public:
    struct Ligacoes {
        // Asked before every send, on the sender's thread.
        std::function<DestinoEnvio()> destino;
        std::function<std::optional<QString>(const QString& usuario)> senha;
        // Every send's end, on the sender's thread, after banco.db was settled.
        std::function<void(const Alteracao&, const ResultadoEnvio&)> concluido;
    };

    struct Ajustes {
        std::chrono::milliseconds tempoLimite{10000}; // a send without a full answer by then fails
        std::chrono::milliseconds pausaInicial{2000};
        std::chrono::milliseconds pausaMaxima{60000};
        // While the network is down and changes wait, the server's port is tried this often
        // (a TCP connection and nothing more): the first that connects ends the pause, so the
        // queue goes within seconds of the network coming back, whatever the pause had reached.
        // 0: no probe.
        std::chrono::milliseconds intervaloSonda{2000};
        std::chrono::milliseconds tempoSonda{1500}; // a probe that has not connected by then failed
        int falhasDoServidor = 5;      // 5xx answers in a row before a change counts as refused
        std::optional<QLocale> locale; // numbers on the wire; the device's when not set
    };

    EnviadorAlteracoes(QString caminhoBanco, Ligacoes ligacoes, Ajustes ajustes);
    ~EnviadorAlteracoes(); // stops after the send under way, if any
    EnviadorAlteracoes(const EnviadorAlteracoes&) = delete;
    EnviadorAlteracoes& operator=(const EnviadorAlteracoes&) = delete;

    void iniciar();
    // New changes were written: sent at once unless a pause is under way.
    void novas();
    // Ends a pause: the queue is tried now.
    void agora();
    // The last send found no server (and a pause is under way).
    bool semRede() const;
    // The change being sent now, if any.
    QString emEnvio() const;
    // Runs `retirar` (which takes a change out of banco.db) unless the sender has taken that
    // change to send it: then the server may book it and only an undo can take it back.
    // While `retirar` runs the sender takes no change. Answers what `retirar` answered, or false.
    bool retirarSeNaoEnviando(const QString& idOperacao, const std::function<bool()>& retirar);

private:
    void executar();
    // Whether the server's port takes a TCP connection now.
    bool sondar();
    ResultadoEnvio enviar(const Alteracao& alteracao);

    const QString m_caminhoBanco;
    const Ligacoes m_ligacoes;
    const Ajustes m_ajustes;
    WorkerThread m_rede;
    RestClient m_cliente;
    HttpBasicAuthenticator m_autenticador;

    // Held while the sender picks the next change and while it lets go of the one it sent, so
    // a change is never taken out of the queue between the two.
    std::mutex m_selecao;
    mutable std::mutex m_mutex;
    std::condition_variable m_acordar;
    bool m_parar = false;
    bool m_novas = true;
    bool m_agora = false;
    bool m_semRede = false;
    QString m_emEnvio;
    std::chrono::milliseconds m_pausa{0};
    std::chrono::steady_clock::time_point m_pausaAte{};
    std::thread m_thread;
};

} // namespace tallyra::collector
