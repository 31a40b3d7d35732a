#include "collector/data/RestResponse.h"

#include "collector/data/RestError.h"

#include <utility>

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace tallyra::collector {

void RestResponse::clear() {
    m_hasReply = false;
    m_statusCode = 0;
    m_content.clear();
    m_headers.clear();
}

QByteArray RestResponse::header(const QByteArray& name) const {
    for (const auto& [nome, valor] : m_headers)
        if (nome.compare(name, Qt::CaseInsensitive) == 0)
            return valor;
    return {};
}

void RestResponse::setReply(int statusCode, QByteArray content) {
    m_hasReply = true;
    m_statusCode = statusCode;
    m_content = std::move(content);
}

QJsonValue RestResponse::jsonValue() const {
    if (!m_hasReply)
        throw RestError(QStringLiteral("nenhuma resposta do servidor"));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(m_content, &error);
    if (document.isNull()) {
        throw RestError(QStringLiteral("resposta do servidor não é JSON válido (posição %1)")
                            .arg(error.offset));
    }
    if (document.isArray())
        return document.array();
    return document.object();
}

QJsonArray RestResponse::jsonArray() const {
    const QJsonValue value = jsonValue();
    if (!value.isArray())
        throw RestError(QStringLiteral("resposta do servidor não é uma lista JSON"));
    return value.toArray();
}

} // namespace tallyra::collector
