#include "tests/collector/data/HttpStub.h"

#include <chrono>
#include <stdexcept>

namespace tallyra::testing {

std::string CapturedRequest::header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? std::string("<ausente>") : found->second;
}

HttpStub::HttpStub() {
    // Keep-alive as a real server would offer it, without the small default cap, so a test
    // can see whether the client reuses its connection.
    m_server.set_keep_alive_max_count(1000);
    m_server.set_keep_alive_timeout(60);
    m_server.set_tcp_nodelay(true);
    auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        handle(request, response);
    };
    m_server.Post(".*", handler);
    m_server.Get(".*", handler);
    m_port = m_server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("stub: no free port");
    // The socket listens from bind on, so clients may connect before the loop runs.
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // stop() only reaches a server whose loop runs: wait for it, so that a stub destroyed
    // right away still stops.
    while (!m_server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpStub::~HttpStub() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_released.notify_all();
    m_server.stop();
    m_thread.join();
}

QUrl HttpStub::baseUrl() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

void HttpStub::setReply(const std::string& path, int status, std::string body,
                        std::string contentType, httplib::Headers extraHeaders) {
    std::lock_guard lock(m_mutex);
    m_replies[path] =
        Reply{status, std::move(body), std::move(contentType), std::move(extraHeaders)};
}

void HttpStub::hold() {
    std::lock_guard lock(m_mutex);
    m_holding = true;
}

void HttpStub::release() {
    {
        std::lock_guard lock(m_mutex);
        m_holding = false;
    }
    m_released.notify_all();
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
    Reply reply;
    {
        std::unique_lock lock(m_mutex);
        m_requests.push_back(CapturedRequest{request.method, request.target, request.version,
                                             request.headers, request.params, request.body,
                                             request.remote_port});
        ++m_inFlight;
        m_mostInFlight = std::max(m_mostInFlight, m_inFlight);
        m_released.wait(lock, [this] { return !m_holding || m_stopping; });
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
