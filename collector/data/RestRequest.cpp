#include "collector/data/RestRequest.h"

#include "collector/data/RestClient.h"

#include <QUrl>

namespace tallyra::collector {

RestRequest::RestRequest(const RestClient& client, QString resource)
    : m_client(client)
    , m_resource(std::move(resource)) {}

void RestRequest::addParameter(const QString& name, const QString& value) {
    m_params.emplace_back(name, value);
}

QByteArray RestRequest::formBody() const {
    QByteArray body;
    for (const auto& [name, value] : m_params) {
        if (!body.isEmpty())
            body += '&';
        // Everything but letters, digits and "-._~" is escaped, so "+", "&" and "=" in a
        // value reach the server as themselves.
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

void RestRequest::execute() {
    m_response.clear();
    m_response = m_client.post(m_resource, formBody());
}

} // namespace tallyra::collector
