#pragma once

#include <QString>

namespace tallyra::collector {

// A stock movement to book, as values; the data module makes the form fields of them.
struct PedidoQtde {
    qint32 codigo = 0;   // CODIGO, sent zero-padded to six digits
    double qtde = 0;     // QTDE, the quantity booked
    double qtdAtual = 0; // QTD_ATUAL, the stock the screen shows for the product
    QString movimento;   // MOVIMENTO: "ENTRADA" adds, "SAIDA" subtracts
    // ID_OPERACAO, sent last when not empty: the server makes a change sent again under the
    // same id only once.
    QString idOperacao;
};

} // namespace tallyra::collector
