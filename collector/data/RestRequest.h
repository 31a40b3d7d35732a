#pragma once

#include "collector/data/RestResponse.h"

#include <utility>
#include <vector>

#include <QString>

namespace tallyra::collector {

class RestClient;

// One operation of the server: a POST of form fields to a fixed resource. The request keeps
// the reply of its last execution until it is executed again.
class RestRequest final {
public:
    RestRequest(const RestClient& client, QString resource);

    const QString& resource() const { return m_resource; }

    void clearParams() { m_params.clear(); }
    // A form field of the body, sent in the order the fields were added.
    void addParameter(const QString& name, const QString& value);
    // The body: name=value pairs joined by "&", names and values UTF-8 and percent-encoded.
    QByteArray formBody() const;

    // Sends the request and waits for the reply on the calling thread. The reply, whatever
    // its status, replaces the kept one; when none comes the kept reply is cleared and
    // RestError is raised.
    void execute();
    const RestResponse& response() const { return m_response; }

private:
    const RestClient& m_client;
    QString m_resource;
    std::vector<std::pair<QString, QString>> m_params;
    RestResponse m_response;
};

} // namespace tallyra::collector
