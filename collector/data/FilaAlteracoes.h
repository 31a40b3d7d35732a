#pragma once

#include "collector/data/Alteracao.h"
#include "collector/data/EnviadorAlteracoes.h"
#include "collector/data/ResultadoEnvio.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>

namespace tallyra::collector {

class TabelaFila;

// The handheld's queue of changes: every stock movement, price, count entry and count undo is
// written to banco.db (with its operation id, the person who made it and when) before
// anything is sent, and one sender (EnviadorAlteracoes) sends them in order in the background.
// The screens learn how each send ended from alteracaoConcluida, and the number of changes
// waiting from quantidadeMudou. A killed app loses nothing: what was written is sent after the
// next start, under the same ids.
//
// Lives on the UI thread; the signals arrive there.
class FilaAlteracoes final : public QObject {
    Q_OBJECT

public:
    // Opens the queue in the file (the app's banco.db); raises std::runtime_error when it
    // cannot. Nothing is sent before iniciar().
    FilaAlteracoes(const QString& caminhoBanco, EnviadorAlteracoes::Ligacoes ligacoes,
                   EnviadorAlteracoes::Ajustes ajustes = {}, QObject* parent = nullptr);
    ~FilaAlteracoes() override;

    void iniciar();

    // The person signed in: the changes registered from now on are theirs.
    void setUsuario(const QString& usuario) { m_usuario = usuario; }
    const QString& usuario() const { return m_usuario; }

    // Writes the changes in one transaction, giving each its operation id (unless it has one),
    // the person signed in and the time, and wakes the sender. False, with the reason in
    // erro, when nothing could be written.
    bool registrar(std::vector<Alteracao>& alteracoes, QString& erro);

    // Every change in the queue (pending and refused), in the queue's order.
    std::vector<Alteracao> alteracoes() const;
    int quantidade() const;
    // The changes still to be sent (the refused ones left out): what closing the app leaves
    // waiting.
    int pendentes() const;
    // The last send found no server: a change registered now waits for the network.
    bool semRede() const;

    // "Enviar agora", or a request elsewhere in the app that succeeded: the queue is tried now.
    void enviarAgora();
    // A refused change leaves the queue (after the person confirmed). False when there is no
    // refused change with that id.
    bool descartar(const QString& idOperacao);
    // Every refused change leaves the queue at once; answers how many went.
    int descartarRecusadas();
    // A change still waiting leaves the queue unsent (a count entry undone before the network
    // came back). False when it is no longer waiting: the sender has it on its way, or it was
    // settled; then only the server can undo it.
    bool retirar(const QString& idOperacao);
    // A price refused over another price is sent again, under a new id, based on the price the
    // server holds; the refused one leaves the queue. False, with the reason, when it cannot.
    bool manterPreco(const QString& idOperacao, QString& erro);

signals:
    // A send of the change ended (the change as it stands after it).
    void alteracaoConcluida(const tallyra::collector::Alteracao& alteracao,
                            const tallyra::collector::ResultadoEnvio& resultado);
    // The number of changes in the queue changed.
    void quantidadeMudou(int quantidade);
    // Count entries (and undos) made here reached the server after their count was closed
    // (applied or cancelled): `quantidade` of them were refused together, once.
    void contagemEncerrada(int quantidade);

private:
    void concluida(const Alteracao& alteracao, const ResultadoEnvio& resultado);
    void avisarQuantidade();

    std::unique_ptr<TabelaFila> m_tabela;
    std::unique_ptr<EnviadorAlteracoes> m_enviador;
    QString m_usuario;
};

} // namespace tallyra::collector
