#pragma once

#include <QString>

namespace tallyra::collector {

// One product as the server sends it. Values, not texts: the screens make the display texts,
// the data module the wire texts.
struct Produto {
    qint32 codigo = 0;     // CODIGO
    QString descricao;     // DESCRICAO
    double precoVenda = 0; // PRECOVENDA
    QString codBarra;      // CODBARRA; empty for a product without a barcode
    double qtdAtual = 0;   // QTD_ATUAL, the current stock
    double precoCusto = 0; // PRECOCUSTO
};

} // namespace tallyra::collector
