#pragma once

#include "collector/contagem/PedidoContagem.h"
#include "collector/contagem/ResultadoContagem.h"

#include <QLocale>
#include <QString>

namespace tallyra::collector {

// The texts of the count screen, made from the values of a reply.

// "Contado: 12 (ana 8, bia 4)": everyone's total and each user's part, in the order they first
// counted the product; "Contado: 12" when the reply names nobody. Empty in a blind session
// (the reply carries no total).
QString textoContado(const ResultadoContagem& resultado, const QLocale& locale);

// "Já contado por bia em Corredor 3: esta contagem será somada" (several: "por bia em
// Corredor 3 e por ana em Depósito"; no place: "por bia"; this user: "por você"). Empty when
// nobody counted the product before.
QString textoJaContado(const ResultadoContagem& resultado, const QString& usuario);

// What was typed or scanned into the code field, as an entry's product: "#15" names product
// code 15 (the keypad's # key marks a code typed by hand); anything else is a barcode as read,
// digits of any length (EAN-8, EAN-13, DUN-14, a shop's own short codes) or the letters some
// symbologies carry. Fills tipo and codigo of `pedido`; an empty text when it is fine,
// otherwise why it is no code.
QString interpretarCodigo(const QString& lido, PedidoContagem& pedido);

} // namespace tallyra::collector
