#pragma once

#include "collector/contagem/SessaoContagem.h"

#include <chrono>
#include <functional>
#include <optional>

#include <QElapsedTimer>
#include <QObject>

class QTimer;
class Tdm;

namespace tallyra::collector {

// Follows the count open on the server for a screen that offers it. verificar() asks
// (contagemAberta, on a pool thread, one question at a time); every second the watcher looks at
// the open count the server's last reply named (every reply names it) and asks at once when it
// differs from the one the screen knows, or, when no reply came for the interval (5 s) and the
// screen has no request of its own on its way, asks anyway: an idle handheld learns of an open,
// apply or cancel within seconds. UI thread.
class VigiaContagem final : public QObject {
    Q_OBJECT

public:
    // dm outlives this.
    explicit VigiaContagem(Tdm& dm, QObject* parent = nullptr);

    // The open count the screen knows (0: none), or nothing before the first answer.
    void setConhecida(std::function<std::optional<qint64>()> conhecida) {
        m_conhecida = std::move(conhecida);
    }
    // Whether the screen has a request on its way, whose reply will name the count too.
    void setOcupada(std::function<bool()> ocupada) { m_ocupada = std::move(ocupada); }

    void verificar();
    // verificar(), when the last question is older than the interval.
    void verificarSeVelha();
    void setIntervalo(std::chrono::milliseconds intervalo) { m_intervalo = intervalo; }
    // The question on its way is dropped (the screen closes).
    void parar();

signals:
    // The server answered the question.
    void respondida(const tallyra::collector::SessaoContagem& sessao);

private:
    void vigiar();

    Tdm* m_dm;
    std::function<std::optional<qint64>()> m_conhecida;
    std::function<bool()> m_ocupada;
    // Receiver of the question on its way.
    QObject* m_consulta = nullptr;
    bool m_verificando = false;
    QElapsedTimer m_verificada; // since the last question; invalid before the first
    std::chrono::milliseconds m_intervalo{5000};
    QTimer* m_vigia = nullptr;
};

} // namespace tallyra::collector
