#pragma once

#include <optional>
#include <vector>

#include <QString>

namespace tallyra::collector {

// The server's answer to a count entry (RegistrarContagem) or to its undoing
// (DesfazerContagem): the product's count in the open session as the server holds it now.
struct ResultadoContagem {
    // Who counted the product, with their total (not in a blind session).
    struct Contador {
        QString usuario;
        double qtde = 0;
    };
    // Someone else (or this user elsewhere) counted the product before, and where.
    struct ContadoAntes {
        QString usuario;
        QString local;
    };

    // The server accepted the entry (200).
    bool ok = false;
    // When not ok: the server's text ("Código de barras 789... não encontrado.") or why no
    // answer came.
    QString erro;
    // The HTTP status; 0 when no answer came. 404: no product has the code; 409: no count
    // is open (or the id was used for another entry).
    int status = 0;

    qint64 codigo = 0;
    QString descricao;
    double meu = 0; // this user's total
    // Everyone's total and the stock frozen at the first entry; nothing in a blind session.
    std::optional<double> contado;
    std::optional<double> esperado;
    std::vector<Contador> contadoPor;
    std::vector<ContadoAntes> jaContadoPor;
};

} // namespace tallyra::collector
