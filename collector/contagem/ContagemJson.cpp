/*
 * Turns the server's JSON replies into the count's structures. The public readers check the shape
 * of the reply first and then take field after field through small helpers, which raise through
 * fail when a value has the wrong type. The first two write straight into the caller's object, so
 * an exception midway leaves it partly filled.
 */
#include "collector/contagem/ContagemJson.h"

#include "collector/data/ProdutoJson.h"

#include <stdexcept>

#include <QJsonArray>
#include <QJsonObject>

namespace tallyra::collector {

namespace {

[[noreturn]] void fail(const QString& text) {
    throw std::runtime_error(text.toStdString());
}

QJsonObject objeto(const QJsonValue& value, const char* what) {
    if (!value.isObject())
        fail(QStringLiteral("Resposta inválida do servidor (%1)").arg(QLatin1String(what)));
    return value.toObject();
}

qint64 readLong(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        fail(QStringLiteral("Valor inválido no campo %1").arg(key));
    return static_cast<qint64>(value.toDouble());
}

// Absent is kept apart from zero: no key gives nullopt, while a key that is present goes on to
// readNumber whatever it holds.
std::optional<double> optionalNumber(const QJsonObject& object, const QString& key) {
    if (!object.contains(key))
        return std::nullopt;
    return readNumber(object, key);
}

// A missing key and an explicit null both mean an empty list; any other value that is not an array
// is an error.
QJsonArray optionalArray(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isArray())
        fail(QStringLiteral("Valor inválido no campo %1").arg(key));
    return value.toArray();
}

} // namespace

void lerSessaoContagem(const QJsonValue& resposta, SessaoContagem& sessao) {
    const QJsonObject object = objeto(resposta, "contagem aberta");
    // The presence of ID alone decides whether a count is open. For {} the function returns with
    // the other fields as the caller passed them.
    sessao.aberta = object.contains(QStringLiteral("ID"));
    if (!sessao.aberta)
        return;
    sessao.id = readLong(object, QStringLiteral("ID"));
    sessao.nome = readText(object, QStringLiteral("NOME"));
    // toBool gives false for a missing or non-boolean value, so neither flag can make the reply
    // fail.
    sessao.cega = object.value(QStringLiteral("CEGA")).toBool();
    sessao.gerente = object.value(QStringLiteral("GERENTE")).toBool();
}

void lerResultadoContagem(const QJsonValue& resposta, ResultadoContagem& resultado) {
    const QJsonObject object = objeto(resposta, "leitura da contagem");
    resultado.codigo = readLong(object, QStringLiteral("CODIGO"));
    resultado.descricao = readText(object, QStringLiteral("DESCRICAO"));
    resultado.meu = readNumber(object, QStringLiteral("MEU"));
    resultado.contado = optionalNumber(object, QStringLiteral("CONTADO"));
    resultado.esperado = optionalNumber(object, QStringLiteral("ESPERADO"));
    // Emptied first so that a reused object does not keep people from an earlier reply; the second
    // list is treated alike.
    resultado.contadoPor.clear();
    for (const QJsonValue& item : optionalArray(object, QStringLiteral("CONTADO_POR"))) {
        const QJsonObject por = objeto(item, "CONTADO_POR");
        resultado.contadoPor.push_back(
            {readText(por, QStringLiteral("USUARIO")), readNumber(por, QStringLiteral("QTDE"))});
    }
    resultado.jaContadoPor.clear();
    for (const QJsonValue& item : optionalArray(object, QStringLiteral("JA_CONTADO_POR"))) {
        const QJsonObject por = objeto(item, "JA_CONTADO_POR");
        resultado.jaContadoPor.push_back(
            {readText(por, QStringLiteral("USUARIO")), readText(por, QStringLiteral("LOCAL"))});
    }
}

std::vector<LeituraContagem> lerLeiturasContagem(const QJsonValue& resposta) {
    if (!resposta.isArray())
        fail(QStringLiteral("Resposta inválida do servidor (leituras da contagem)"));
    std::vector<LeituraContagem> leituras;
    // An empty array gives an empty list, but one malformed item raises and the whole list is
    // lost.
    for (const QJsonValue& item : resposta.toArray()) {
        const QJsonObject object = objeto(item, "leitura da contagem");
        LeituraContagem leitura;
        leitura.idOperacao = readText(object, QStringLiteral("ID_OPERACAO"));
        leitura.codigo = readLong(object, QStringLiteral("CODIGO"));
        leitura.descricao = readText(object, QStringLiteral("DESCRICAO"));
        leitura.qtde = readNumber(object, QStringLiteral("QTDE"));
        leitura.local = readText(object, QStringLiteral("LOCAL"));
        leitura.hora = readText(object, QStringLiteral("HORA"));
        leitura.desfeita = object.value(QStringLiteral("DESFEITA")).toBool();
        leituras.push_back(std::move(leitura));
    }
    return leituras;
}

} // namespace tallyra::collector
