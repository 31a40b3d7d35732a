#pragma once

#include <QString>

namespace tallyra::collector {

// How a price change went.
struct ResultadoPreco {
    // The server accepted the price (status 200; the reply's body is not read).
    bool ok = false;
    // When not ok: "Erro ao listar produto: " followed by the status code or the reason.
    QString erro;
};

} // namespace tallyra::collector
