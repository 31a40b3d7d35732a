#pragma once

#include "collector/data/Produto.h"

#include <optional>

#include <QString>

namespace tallyra::collector {

// How a stock movement went.
struct ResultadoQtde {
    // The server accepted the movement (answered 200).
    bool ok = false;
    // When not ok: "Erro ao listar produto: " followed by the status code or the reason.
    QString erro;
    // The product's row as the server read it back after the update; nothing when no
    // product has the code (the update then changed nothing) or the reply did not hold the
    // row. The row is the product table's, so it carries no barcode: codBarra is empty.
    std::optional<Produto> produto;
};

} // namespace tallyra::collector
