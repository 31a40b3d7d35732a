#pragma once

#include <QRgb>
#include <QString>
#include <QStringView>

namespace tallyra::collector {

// One row of the product list: the texts of its named text objects, as painted. The row keeps
// no other data, so whoever takes a tapped row over reads these texts.
struct TProdutoItem {
    static constexpr QRgb corPadrao = 0xFE4162FF;   // every text of the row (alpha FE)
    static constexpr QRgb corNegativo = 0xFFF7624A; // a negative stock
    static constexpr QRgb corCodigo = 0xFF828282;

    QString txtDescricao;     // DESCRICAO as received
    QString txtPreco;         // PRECOVENDA, "#,##0.00"
    QString txtPrecoCusto;    // PRECOCUSTO, "#,##0.00"
    QString txtBarras;        // CODBARRA as received
    QString txtQtde;          // QTD_ATUAL, general number form
    QString txtCodigo;        // CODIGO, "#000000"
    QString txtEntradas;      // QTD_ATUAL again; never painted
    QRgb corQtde = corPadrao; // colour of txtQtde

    // The text of the object with that name ("txtPreco"...); empty for an unknown name.
    QString text(QStringView objectName) const;
};

} // namespace tallyra::collector
