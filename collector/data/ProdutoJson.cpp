/*
 * Reads products out of the server's JSON, accepting numbers sent as text and text sent as
 * numbers. The readProduto and read functions check one element or field and throw through fail,
 * with a message naming what was wrong; the ler functions build Produto values from them.
 * lerPagina turns the exception into a text beside the products already read, while the other ler
 * functions let it reach their caller.
 */
#include "collector/data/ProdutoJson.h"

#include <cmath>
#include <exception>
#include <limits>
#include <stdexcept>

#include <QJsonArray>
#include <QJsonDocument>

namespace tallyra::collector {

namespace {

// toStdString gives UTF-8, which is why lerPagina decodes what() with fromUtf8; the accented
// messages depend on the two matching.
[[noreturn]] void fail(const QString& text) {
    throw std::runtime_error(text.toStdString());
}

QString jsonText(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        // Seventeen significant digits tell any two doubles apart, so the message shows the value
        // that was really received.
        return QString::number(value.toDouble(), 'g', 17);
    default:
        return QStringLiteral("null");
    }
}

QJsonValue field(const QJsonObject& produto, const QString& key) {
    const auto found = produto.constFind(key);
    // A missing key is an error, whereas a key present with null passes and becomes zero or an
    // empty text in the readers.
    if (found == produto.constEnd())
        fail(QStringLiteral("Campo %1 não encontrado no produto").arg(key));
    return *found;
}

[[noreturn]] void badValue(const QString& key, const QJsonValue& value) {
    fail(QStringLiteral("Valor inválido no campo %1: %2").arg(key, jsonText(value)));
}

} // namespace

QJsonObject readProduto(const QJsonValue& element) {
    if (!element.isObject())
        fail(QStringLiteral("Produto inválido na resposta: %1").arg(jsonText(element)));
    return element.toObject();
}

qint32 readInteger(const QJsonObject& produto, const QString& key) {
    const QJsonValue value = field(produto, key);
    if (value.isNull())
        return 0;
    if (value.isDouble()) {
        const double number = value.toDouble();
        // The range is tested before the cast, because casting an out-of-range double is
        // undefined. 12.0 gives 12, while 12.5 and 3000000000 fall through to badValue.
        if (std::trunc(number) == number && number >= std::numeric_limits<qint32>::min() &&
            number <= std::numeric_limits<qint32>::max())
            return static_cast<qint32>(number);
    } else if (value.isString()) {
        bool ok = false;
        // Spaces around the digits are accepted, so " 42 " gives 42; text that is not a whole
        // qint32 ends in badValue.
        const qint32 number = value.toString().trimmed().toInt(&ok);
        if (ok)
            return number;
    }
    badValue(key, value);
}

double readNumber(const QJsonObject& produto, const QString& key) {
    const QJsonValue value = field(produto, key);
    if (value.isNull())
        return 0.0;
    if (value.isDouble())
        return value.toDouble();
    if (value.isString()) {
        bool ok = false;
        const double number = value.toString().trimmed().toDouble(&ok);
        if (ok)
            return number;
    }
    badValue(key, value);
}

QString readText(const QJsonObject& produto, const QString& key) {
    const QJsonValue value = field(produto, key);
    switch (value.type()) {
    case QJsonValue::Null:
        return QString();
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        // Fifteen digits keep a 13-digit barcode sent as a number in plain form: 7891234567895
        // stays as it is, where the default six digits would give an exponent.
        return QString::number(value.toDouble(), 'g', 15);
    default:
        badValue(key, value);
    }
}

Produto lerProduto(const QJsonValue& elemento) {
    const QJsonObject objeto = readProduto(elemento);
    Produto produto;
    // The order of the reads decides which field is named when several are bad: the first one read
    // throws.
    produto.codigo = readInteger(objeto, QStringLiteral("CODIGO"));
    produto.qtdAtual = readNumber(objeto, QStringLiteral("QTD_ATUAL"));
    produto.descricao = readText(objeto, QStringLiteral("DESCRICAO"));
    produto.codBarra = readText(objeto, QStringLiteral("CODBARRA"));
    produto.precoVenda = readNumber(objeto, QStringLiteral("PRECOVENDA"));
    produto.precoCusto = readNumber(objeto, QStringLiteral("PRECOCUSTO"));
    return produto;
}

PaginaProdutos lerPagina(const QJsonArray& pagina) {
    PaginaProdutos lida;
    // Stays true even if an element fails below: the page did arrive, and erroLeitura tells that
    // its reading stopped early. With the third of five elements bad, two products are returned.
    lida.ok = true;
    lida.produtos.reserve(static_cast<std::size_t>(pagina.size()));
    for (const QJsonValue& elemento : pagina) {
        try {
            lida.produtos.push_back(lerProduto(elemento));
        } catch (const std::exception& error) {
            lida.erroLeitura = QString::fromUtf8(error.what());
            break;
        }
    }
    return lida;
}

Produto lerLinhaProduto(const QJsonValue& linha) {
    const QJsonObject objeto = readProduto(linha);
    Produto produto;
    produto.codigo = readInteger(objeto, QStringLiteral("CODIGO"));
    produto.descricao = readText(objeto, QStringLiteral("DESCRICAO"));
    // These rows name the prices PR_VENDA and PR_CUSTO, unlike the listing. No barcode is read, so
    // codBarra stays empty and a caller must not take that as the product having none.
    produto.precoVenda = readNumber(objeto, QStringLiteral("PR_VENDA"));
    produto.precoCusto = readNumber(objeto, QStringLiteral("PR_CUSTO"));
    produto.qtdAtual = readNumber(objeto, QStringLiteral("QTD_ATUAL"));
    return produto;
}

std::optional<Produto> lerProdutoAlterado(const QJsonValue& resposta) {
    // RESULT holds one element: the rows read back for the code, one, or none when no product
    // has it. A table that held the code twice would give the first.
    const QJsonValue resultado = resposta.toObject().value(QStringLiteral("RESULT"));
    // toObject and toArray give empty values on a wrong type instead of failing, so the shape can
    // be checked in one place afterwards. The accepted form is {"RESULT":[[row]]}.
    const QJsonArray envelope = resultado.toArray();
    if (!resposta.isObject() || !resultado.isArray() || envelope.size() != 1 ||
        !envelope.at(0).isArray())
        fail(QStringLiteral("resposta do servidor sem o produto alterado"));
    const QJsonArray linhas = envelope.at(0).toArray();
    // An empty inner array is a valid answer, told apart from a malformed reply, which throws.
    if (linhas.isEmpty())
        return std::nullopt;
    return lerLinhaProduto(linhas.at(0));
}

} // namespace tallyra::collector
