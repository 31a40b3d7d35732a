/*
 * Stores each change through m_tabela before waking m_enviador, so the sender finds it already
 * written. registrar is the way in; retirar, descartar and descartarRecusadas take changes out.
 * The sender reports each end on its own thread, and a queued call carries it to this object's
 * thread, where concluida emits the signals. Once the object is built, a failing table shows up as
 * false, zero or an empty list, not as an exception.
 */
#include "collector/data/FilaAlteracoes.h"

#include "collector/data/TabelaFila.h"

#include <exception>
#include <utility>

#include <QMetaObject>
#include <QUuid>

namespace tallyra::collector {

FilaAlteracoes::FilaAlteracoes(const QString& caminhoBanco, EnviadorAlteracoes::Ligacoes ligacoes,
                               EnviadorAlteracoes::Ajustes ajustes, QObject* parent)
    : QObject(parent)
    , m_tabela(std::make_unique<TabelaFila>(caminhoBanco)) {
    // The sender's ends come back to this thread; none arrives once this object is gone (the
    // sender is stopped first, and calls still posted die with the object).
    auto voltar = std::move(ligacoes.concluido);
    // Runs on the sender's thread: the caller's callback is called there directly, and concluida
    // is posted across. The change and its result are captured by copy because the posted call
    // runs after this one has returned.
    ligacoes.concluido = [this, voltar](const Alteracao& a, const ResultadoEnvio& r) {
        if (voltar)
            voltar(a, r);
        QMetaObject::invokeMethod(
            this, [this, a, r] { concluida(a, r); }, Qt::QueuedConnection);
    };
    m_enviador =
        std::make_unique<EnviadorAlteracoes>(caminhoBanco, std::move(ligacoes), std::move(ajustes));
}

FilaAlteracoes::~FilaAlteracoes() {
    // Stopping the sender while the object is still whole keeps its callback from posting to a
    // half-destroyed QObject.
    m_enviador.reset();
}

void FilaAlteracoes::iniciar() {
    m_enviador->iniciar();
}

bool FilaAlteracoes::registrar(std::vector<Alteracao>& alteracoes, QString& erro) {
    erro.clear();
    const QDateTime agora = QDateTime::currentDateTimeUtc();
    for (Alteracao& a : alteracoes) {
        // Blanks are filled in the caller's own vector, so after a failed write the ids remain
        // there and registering the same vector again keeps them.
        if (a.idOperacao.isEmpty())
            a.idOperacao = QUuid::createUuid().toString(QUuid::WithoutBraces);
        if (a.usuario.isEmpty())
            a.usuario = m_usuario;
        if (!a.momento.isValid())
            a.momento = agora;
        a.estado = EstadoAlteracao::Pendente;
    }
    try {
        // A second price change of a product while the first still waits was made over the
        // price the first sets, whatever the list showed then: the server will hold that one.
        for (Alteracao& a : alteracoes) {
            // With 10 shown and a change to 12 waiting, a new price of 15 is stored with 12 as its
            // earlier price; left at 10, it would no longer match once the 12 was booked.
            if (a.tipo == TipoAlteracao::Preco && a.precoAnterior) {
                if (const std::optional<double> antes = m_tabela->ultimoPrecoPendente(a.codigo))
                    a.precoAnterior = antes;
            }
        }
        m_tabela->inserir(alteracoes);
    } catch (const std::exception& falha) {
        erro = QStringLiteral("Não foi possível guardar a alteração no coletor: ") +
               QString::fromUtf8(falha.what());
        return false;
    }
    m_enviador->novas();
    avisarQuantidade();
    return true;
}

std::vector<Alteracao> FilaAlteracoes::alteracoes() const {
    try {
        return m_tabela->todas();
    } catch (const std::exception&) {
        return {};
    }
}

int FilaAlteracoes::quantidade() const {
    try {
        return m_tabela->contar();
    } catch (const std::exception&) {
        // A failed read gives the same zero as an empty queue, and avisarQuantidade passes that
        // zero on.
        return 0;
    }
}

int FilaAlteracoes::pendentes() const {
    try {
        return m_tabela->contarPendentes();
    } catch (const std::exception&) {
        return 0;
    }
}

int FilaAlteracoes::descartarRecusadas() {
    int removidas = 0;
    try {
        removidas = m_tabela->removerRecusadas();
    } catch (const std::exception&) {
        return 0;
    }
    avisarQuantidade();
    return removidas;
}

bool FilaAlteracoes::retirar(const QString& idOperacao) {
    bool retirada = false;
    try {
        // The removal runs inside the sender's own check: testing first and removing afterwards
        // would let the sender take the change in between.
        retirada = m_enviador->retirarSeNaoEnviando(
            idOperacao, [this, &idOperacao] { return m_tabela->retirarPendente(idOperacao); });
    } catch (const std::exception&) {
        return false;
    }
    if (retirada)
        avisarQuantidade();
    return retirada;
}

bool FilaAlteracoes::semRede() const {
    return m_enviador->semRede();
}

void FilaAlteracoes::enviarAgora() {
    m_enviador->agora();
}

bool FilaAlteracoes::descartar(const QString& idOperacao) {
    try {
        const std::optional<Alteracao> a = m_tabela->buscar(idOperacao);
        // A change still pending is turned away here; retirar is the way out for those, as it
        // checks with the sender.
        if (!a || a->estado != EstadoAlteracao::Recusada)
            return false;
        m_tabela->remover(idOperacao);
    } catch (const std::exception&) {
        return false;
    }
    avisarQuantidade();
    return true;
}

bool FilaAlteracoes::manterPreco(const QString& idOperacao, QString& erro) {
    std::optional<Alteracao> recusada;
    try {
        recusada = m_tabela->buscar(idOperacao);
    } catch (const std::exception& falha) {
        erro = QString::fromUtf8(falha.what());
        return false;
    }
    if (!recusada || recusada->tipo != TipoAlteracao::Preco || !recusada->precoServidor) {
        erro = QStringLiteral("Nenhum preço em conflito com esse ID.");
        return false;
    }
    Alteracao nova = *recusada;
    // The empty id and invalid time make registrar assign new ones, and it also sets the state
    // back to pending. The user is kept, so the change goes out as the person who made it, whoever
    // is signed in now.
    nova.idOperacao.clear();
    nova.momento = QDateTime();
    nova.precoAnterior = recusada->precoServidor;
    nova.precoServidor.reset();
    nova.erro.clear();
    nova.tentativas = 0;
    std::vector<Alteracao> novas{nova};
    if (!registrar(novas, erro))
        return false;
    // The new change is already stored, so a failed removal leaves the refused one listed and the
    // answer is still true.
    try {
        m_tabela->remover(idOperacao);
    } catch (const std::exception&) {
    }
    avisarQuantidade();
    return true;
}

void FilaAlteracoes::concluida(const Alteracao& alteracao, const ResultadoEnvio& resultado) {
    emit alteracaoConcluida(alteracao, resultado);
    // The change just settled is the 1: with three others refused alongside it, the signal carries
    // 4.
    if (resultado.contagemEncerrada)
        emit contagemEncerrada(1 + resultado.recusadasJunto);
    avisarQuantidade();
}

void FilaAlteracoes::avisarQuantidade() {
    emit quantidadeMudou(quantidade());
}

} // namespace tallyra::collector
