#pragma once

#include "collector/data/Produto.h"

#include <optional>
#include <vector>

#include <QString>

namespace tallyra::collector {

// A page of the listing as the data module answers it.
struct PaginaProdutos {
    // The page arrived: status 200 with a JSON array, possibly empty (the end of the data).
    bool ok = false;
    // When not ok: "Erro ao listar produto: " followed by the status code or the reason.
    QString erro;
    // When not ok: no complete reply came (no connection, dropped, timed out).
    bool semConexao = false;
    // The products in the order received. When an element cannot be read, the products
    // before it, and no later ones.
    std::vector<Produto> produtos;
    // The reader's text for the first element that could not be read.
    std::optional<QString> erroLeitura;
};

} // namespace tallyra::collector
