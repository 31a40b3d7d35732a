#pragma once

#include "collector/data/Produto.h"

#include <optional>

#include <QByteArray>
#include <QString>

namespace tallyra::collector {

// How one send of a queued change ended.
enum class DesfechoEnvio {
    Aceita,     // 200: booked (or recognised as booked before); it left the queue
    SemConexao, // no complete answer (no connection, dropped, timed out): stays queued
    Falha,      // the server failed (5xx): stays queued and is sent again
    Recusada,   // refused (4xx) with the server's text: kept as refused
    Conflito    // a price refused because the server holds another price
};

struct ResultadoEnvio {
    DesfechoEnvio desfecho = DesfechoEnvio::SemConexao;
    int status = 0;                      // the HTTP status when one came
    QString texto;                       // the reason: the network's, or the server's text
    QByteArray corpo;                    // the reply's body when accepted
    std::optional<double> precoServidor; // Conflito: the price the server holds
    // A count entry or undo refused because its count is no longer open: the entries and undos
    // still waiting behind it were refused with it, this many.
    bool contagemEncerrada = false;
    int recusadasJunto = 0;
};

} // namespace tallyra::collector
