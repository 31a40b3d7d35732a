#include "collector/contagem/VigiaContagem.h"

#include "collector/contagem/DadosContagem.h"
#include "collector/data/BackgroundCall.h"
#include "collector/data/Tdm.h"

#include <QTimer>

namespace tallyra::collector {

VigiaContagem::VigiaContagem(Tdm& dm, QObject* parent)
    : QObject(parent)
    , m_dm(&dm) {
    // A cheap look each second at what the last reply said; a question only now and then.
    m_vigia = new QTimer(this);
    m_vigia->setInterval(1000);
    connect(m_vigia, &QTimer::timeout, this, &VigiaContagem::vigiar);
    m_vigia->start();
}

void VigiaContagem::verificar() {
    if (m_verificando)
        return;
    m_verificando = true;
    m_verificada.start();
    if (!m_consulta)
        m_consulta = new QObject(this);
    const DadosContagem dados(*m_dm);
    callInBackground(
        m_consulta, [dados] { return dados.contagemAberta(); },
        [this](SessaoContagem sessao) {
            m_verificando = false;
            // No answer (no connection, an older server) leaves what the screen shows.
            if (sessao.ok)
                emit respondida(sessao);
        });
}

void VigiaContagem::verificarSeVelha() {
    if (!m_verificada.isValid() || m_verificada.elapsed() >= m_intervalo.count())
        verificar();
}

void VigiaContagem::parar() {
    delete m_consulta;
    m_consulta = nullptr;
}

void VigiaContagem::vigiar() {
    if (m_verificando)
        return;
    const std::optional<qint64> conhecida = m_conhecida ? m_conhecida() : std::nullopt;
    if (const std::optional<qint64> vista = m_dm->contagemVista(m_intervalo)) {
        // A reply came lately: it said which count is open; asked only when that changed.
        if (!conhecida || *vista != *conhecida)
            verificar();
        return;
    }
    // Nothing came lately (an idle handheld, or a server that does not say): a look now and
    // then. A request on its way answers too.
    if (!m_ocupada || !m_ocupada())
        verificarSeVelha();
}

} // namespace tallyra::collector
