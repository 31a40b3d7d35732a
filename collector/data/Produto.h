#pragma once

#include <optional>
#include <vector>

#include <QJsonArray>
#include <QJsonValue>
#include <QString>

namespace tallyra::collector {

// One listed product as the server sends it. Values, not texts: the screens make the display
// texts, the data module the wire texts.
struct Produto {
    qint32 codigo = 0;     // CODIGO
    QString descricao;     // DESCRICAO
    double precoVenda = 0; // PRECOVENDA
    QString codBarra;      // CODBARRA; empty for a product without a barcode
    double qtdAtual = 0;   // QTD_ATUAL, the current stock
    double precoCusto = 0; // PRECOCUSTO
};

// Reads a product out of an element of a page. Raises std::runtime_error naming the field
// that is missing or cannot be converted (a null reads as empty or zero).
Produto lerProduto(const QJsonValue& elemento);

// A page of the listing as read.
struct PaginaProdutos {
    // The products in the order received. When an element cannot be read, the products
    // before it, and no later ones.
    std::vector<Produto> produtos;
    // What went wrong, when something did: the data module's error or the reader's.
    std::optional<QString> erro;
};

// Reads every element of a page in order; stops at the first that cannot be read.
PaginaProdutos lerPagina(const QJsonArray& pagina);

} // namespace tallyra::collector
