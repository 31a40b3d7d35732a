#pragma once

#include "collector/data/PaginaProdutos.h"
#include "collector/data/Produto.h"

#include <optional>

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace tallyra::collector {

// Reading products out of the server's replies. A field that is missing, or holds a value that
// does not convert to the type asked for, raises std::runtime_error with a text naming the
// field. A JSON null reads as the empty text or as zero (a product without a barcode has a
// null CODBARRA).

// A product record out of an element of the page; raises when the element is not an object.
QJsonObject readProduto(const QJsonValue& element);

// A 32-bit integer: a whole JSON number in range, or a text holding one.
qint32 readInteger(const QJsonObject& produto, const QString& key);

// A floating-point number: a JSON number, or a text holding one written with a point.
double readNumber(const QJsonObject& produto, const QString& key);

// A text: a JSON string as it is, a number in its shortest form.
QString readText(const QJsonObject& produto, const QString& key);

// A product out of an element of a listing page (CODIGO, DESCRICAO, PRECOVENDA, CODBARRA,
// QTD_ATUAL, PRECOCUSTO).
Produto lerProduto(const QJsonValue& elemento);

// Every element of a page that arrived, in order; stops at the first that cannot be read and
// leaves the reader's text in erroLeitura. The page is ok.
PaginaProdutos lerPagina(const QJsonArray& pagina);

// A row of the product table as the server reads it back after a stock change: CODIGO,
// DESCRICAO, PR_VENDA, PR_CUSTO and QTD_ATUAL (other columns are left alone). The table holds
// no barcode, so codBarra stays empty.
Produto lerLinhaProduto(const QJsonValue& linha);

// The product out of the reply to a stock change, the wrapped reply
// {"PARAMS":[null], "RESULT":[[row]]}: the row read back, or nothing when the reply holds no
// row (no product has the code). Raises std::runtime_error when the reply has another shape.
std::optional<Produto> lerProdutoAlterado(const QJsonValue& resposta);

} // namespace tallyra::collector
