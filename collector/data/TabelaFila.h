#pragma once

#include "collector/data/Alteracao.h"

#include <optional>
#include <vector>

#include <QSqlDatabase>
#include <QString>

namespace tallyra::collector {

// The queue of changes in banco.db (table TAB_FILA), through a connection of its own that
// belongs to the thread that made it: the screens' thread writes and lists, the sender reads
// the head and settles it, each on its own connection. The file is kept in write-ahead mode
// with every commit synced, so a change written here survives a killed app or a power cut,
// and the sender reads while a screen writes.
class TabelaFila final {
public:
    // Opens (and creates when missing) the table in the file; raises std::runtime_error with
    // the database's text when it cannot.
    explicit TabelaFila(const QString& caminhoBanco);
    ~TabelaFila();
    TabelaFila(const TabelaFila&) = delete;
    TabelaFila& operator=(const TabelaFila&) = delete;

    // Writes the changes in one transaction, in their order, and fills their seq. Raises
    // std::runtime_error when nothing could be written (then none was).
    void inserir(std::vector<Alteracao>& alteracoes);

    // The first pending change in the queue's order.
    std::optional<Alteracao> proximaPendente();
    std::optional<Alteracao> buscar(const QString& idOperacao);
    // Every change, pending and refused, in the queue's order.
    std::vector<Alteracao> todas();
    // The price of the last pending price change of the product, if any.
    std::optional<double> ultimoPrecoPendente(qint32 codigo);
    int contar();
    int contarPendentes();

    void remover(const QString& idOperacao);
    // Removes the change only while it is still pending; false when it is not (sent, refused,
    // or never there).
    bool retirarPendente(const QString& idOperacao);
    // Removes every refused change; answers how many went.
    int removerRecusadas();
    // A send that did not get the change accepted: one attempt more, with its reason.
    void registrarFalha(const QString& idOperacao, const QString& erro);
    // Refused by the server: kept with the server's text (and the price it holds, for a
    // price refused over another price).
    void recusar(const QString& idOperacao, const QString& erro,
                 std::optional<double> precoServidor);

    // Every count entry and undo still pending is refused with the text: their count was
    // closed. With `idContagem` (the closed count), only those made in it or not saying their
    // count. Answers how many.
    int recusarContagensPendentes(const QString& erro, qint64 idContagem = 0);

private:
    void executar(const QString& sql);

    QString m_nomeConexao;
    QSqlDatabase m_banco;
};

} // namespace tallyra::collector
