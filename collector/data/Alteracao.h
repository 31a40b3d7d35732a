#pragma once

#include <optional>

#include <QDateTime>
#include <QString>

namespace tallyra::collector {

// What a queued change does on the server.
enum class TipoAlteracao {
    Movimento,       // AlterarQtde: ENTRADA or SAIDA of a quantity
    Preco,           // AlterarPreco: a new sale price
    Contagem,        // RegistrarContagem: an entry of the open stock count
    DesfazerContagem // DesfazerContagem: an earlier entry no longer counts
};

// Where a queued change stands: still to be sent, or refused by the server (kept, with the
// server's text, until the person discards it).
enum class EstadoAlteracao { Pendente, Recusada };

// One change made on the handheld, as values: written to the queue in banco.db before anything
// is sent, and sent from there with the credentials of the person who made it.
struct Alteracao {
    qint64 seq = 0;     // the order of the queue
    QString idOperacao; // ID_OPERACAO: the server books a change sent again under it only once
    QString usuario;    // who made it
    QDateTime momento;  // when it was made
    TipoAlteracao tipo = TipoAlteracao::Movimento;
    qint32 codigo = 0;   // the product's code; 0 for a count entry by barcode alone
    QString codBarra;    // a count entry by barcode
    QString descricao;   // the product's description as the person saw it (for the list)
    double valor = 0;    // the quantity booked or counted, or the new price
    double qtdAtual = 0; // a movement: the stock the screen showed
    QString movimento;   // a movement: "ENTRADA" or "SAIDA"
    // A price: the price the person saw; the server refuses the change when it holds another.
    std::optional<double> precoAnterior;
    QString local;  // a count entry: where it was counted
    QString idAlvo; // an undo: the operation id of the entry it undoes
    // A count entry or undo: the count it was made in (ID_CONTAGEM), so that one sent after
    // that count closed is refused instead of counted in the next; 0 when not known.
    qint64 idContagem = 0;
    EstadoAlteracao estado = EstadoAlteracao::Pendente;
    QString erro;       // the last failure: the network's reason, or the server's text
    int tentativas = 0; // sends that got no acceptance
    // A price refused because the server holds another one: that price.
    std::optional<double> precoServidor;
};

// The kind as kept in banco.db ("MOVIMENTO", "PRECO", "CONTAGEM", "DESFAZER") and back.
QString textoTipo(TipoAlteracao tipo);
std::optional<TipoAlteracao> tipoDeTexto(const QString& texto);

} // namespace tallyra::collector
