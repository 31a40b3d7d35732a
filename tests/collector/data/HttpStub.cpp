#include "tests/collector/data/HttpStub.h"

#include <algorithm>

namespace tallyra::testing {

std::string CapturedRequest::header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? std::string("<ausente>") : found->second;
}

HttpStub::HttpStub() {
    // Keep-alive as a real server would offer it, without the small default cap, so a test
    // can see whether the client reuses its connection.
    httplib::Server& server = m_loopback.http();
    server.set_keep_alive_max_count(1000);
    server.set_keep_alive_timeout(60);
    server.set_tcp_nodelay(true);
    auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        handle(request, response);
    };
    server.Post(".*", handler);
    server.Get(".*", handler);
    m_loopback.start();
}

HttpStub::~HttpStub() {
    m_loopback.stop();
}

QUrl HttpStub::baseUrl() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

void HttpStub::setReply(const std::string& path, int status, std::string body,
                        std::string contentType, httplib::Headers extraHeaders) {
    std::lock_guard lock(m_mutex);
    m_replies[path] =
        Reply{status, std::move(body), std::move(contentType), std::move(extraHeaders)};
}

std::vector<CapturedRequest> HttpStub::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

CapturedRequest HttpStub::lastRequest() const {
    std::lock_guard lock(m_mutex);
    return m_requests.empty() ? CapturedRequest{} : m_requests.back();
}

std::set<int> HttpStub::clientPorts() const {
    std::lock_guard lock(m_mutex);
    std::set<int> ports;
    for (const auto& request : m_requests)
        ports.insert(request.clientPort);
    return ports;
}

int HttpStub::mostInFlight() const {
    std::lock_guard lock(m_mutex);
    return m_mostInFlight;
}

void HttpStub::handle(const httplib::Request& request, httplib::Response& response) {
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(CapturedRequest{request.method, request.target, request.version,
                                             request.headers, request.params, request.body,
                                             request.remote_port});
        ++m_inFlight;
        m_mostInFlight = std::max(m_mostInFlight, m_inFlight);
    }
    m_loopback.waitWhileHeld();
    Reply reply;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_replies.find(request.path);
        if (found != m_replies.end())
            reply = found->second;
        --m_inFlight;
    }
    response.status = reply.status;
    for (const auto& [name, value] : reply.extraHeaders)
        response.set_header(name, value);
    response.set_content(reply.body, reply.contentType.c_str());
}

} // namespace tallyra::testing
