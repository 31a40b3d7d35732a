#pragma once

#include <optional>

#include <QString>

namespace tallyra::collector {

// A new sale price, as values; the data module makes the form fields of them.
struct PedidoPreco {
    qint32 codigo = 0;     // CODIGO, sent zero-padded to six digits
    double precoVenda = 0; // PRECOVENDA
    // ID_OPERACAO, sent last when not empty: the server makes a change sent again under the
    // same id only once.
    QString idOperacao;
    // PRECO_ANTERIOR, sent when given: the price the person saw. A server holding another
    // price refuses the change (409) and changes nothing.
    std::optional<double> precoAnterior = std::nullopt;
};

} // namespace tallyra::collector
