#pragma once

#include <QString>

namespace tallyra::collector {

// The answer to whether a stock count is open on the server (contagemAberta).
struct SessaoContagem {
    // The server answered (200 with a JSON object).
    bool ok = false;
    // When not ok: the server's text, or why no answer came.
    QString erro;
    // A count is open: its id, name and whether it is blind (the handhelds are told neither
    // what was counted nor the expected stock).
    bool aberta = false;
    qint64 id = 0;
    QString nome;
    bool cega = false;
    // The person signed in manages counts: in a blind count, they alone see stock figures.
    bool gerente = false;

    // No stock figure on this person's screens while this count is open.
    bool estoqueOculto() const { return aberta && cega && !gerente; }
};

} // namespace tallyra::collector
