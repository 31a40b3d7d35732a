#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace tallyra::collector {

// Reading the fields of a product record received from the server. A field that is missing,
// or holds a value that does not convert to the type asked for, raises std::runtime_error
// with a text naming the field. A JSON null reads as the empty text or as zero (a product
// without a barcode has a null CODBARRA).

// A product record out of an element of the page; raises when the element is not an object.
QJsonObject readProduto(const QJsonValue& element);

// A 32-bit integer: a whole JSON number in range, or a text holding one.
qint32 readInteger(const QJsonObject& produto, const QString& key);

// A floating-point number: a JSON number, or a text holding one written with a point.
double readNumber(const QJsonObject& produto, const QString& key);

// A text: a JSON string as it is, a number in its shortest form.
QString readText(const QJsonObject& produto, const QString& key);

} // namespace tallyra::collector
