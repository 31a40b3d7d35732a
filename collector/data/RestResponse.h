#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QPair>

#include <utility>

namespace tallyra::collector {

// The reply a request keeps from its last execution: status code and content.
class RestResponse final {
public:
    void clear();
    void setReply(int statusCode, QByteArray content);
    // The reply's headers (names as sent); header() finds one whatever its case, empty when
    // absent.
    void setHeaders(QList<QPair<QByteArray, QByteArray>> headers) {
        m_headers = std::move(headers);
    }
    QByteArray header(const QByteArray& name) const;

    bool hasReply() const { return m_hasReply; }
    int statusCode() const { return m_statusCode; }
    const QByteArray& content() const { return m_content; }

    // The content parsed as JSON, a fresh value on every call. Raises RestError when there
    // is no reply or its content is not JSON.
    QJsonValue jsonValue() const;
    // The content parsed as a JSON array; raises RestError when it is anything else.
    QJsonArray jsonArray() const;

private:
    bool m_hasReply = false;
    int m_statusCode = 0;
    QByteArray m_content;
    QList<QPair<QByteArray, QByteArray>> m_headers;
};

} // namespace tallyra::collector
