#pragma once

#include <QString>

namespace tallyra::collector {

// One count entry as the handheld makes it: a product read by barcode or named by its code,
// a quantity, where it was counted and the entry's own id.
struct PedidoContagem {
    enum class Tipo { CodBarra, Codigo };
    Tipo tipo = Tipo::CodBarra;
    // The barcode as read (CODBARRA), or the product code's digits (CODIGO; sent zero-padded).
    QString codigo;
    double qtde = 1; // QTDE, 0 included; never negative
    QString local;   // LOCAL, up to 40 characters, may be empty
    // ID_OPERACAO: a UUID made when the entry is made, so an entry sent again (a lost reply,
    // a queue sent later) is counted once.
    QString idOperacao;
};

} // namespace tallyra::collector
