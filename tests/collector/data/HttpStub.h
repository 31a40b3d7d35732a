#pragma once

#include "tests/support/LoopbackServer.h"

#include <httplib.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <QUrl>

namespace tallyra::testing {

// What the stub saw of one request.
struct CapturedRequest {
    std::string method;
    std::string target; // the request line's target, query string included
    std::string version;
    httplib::Headers headers;
    httplib::Params params; // decoded form fields
    std::string body;
    int clientPort = 0;

    std::string header(const std::string& name) const;
};

// A small HTTP server on a free loopback port that records every request and answers each
// path with a reply the test sets (default: 200 and "[]"). It can also hold replies back
// until released, to stand for a server that never answers.
class HttpStub final {
public:
    HttpStub();
    ~HttpStub();
    HttpStub(const HttpStub&) = delete;
    HttpStub& operator=(const HttpStub&) = delete;

    int port() const { return m_loopback.port(); }
    QUrl baseUrl() const;

    void setReply(const std::string& path, int status, std::string body,
                  std::string contentType = "application/json; charset=utf-8",
                  httplib::Headers extraHeaders = {});
    // While holding, requests get no reply until release() (or the stub stops).
    void hold() { m_loopback.hold(); }
    void release() { m_loopback.release(); }

    std::vector<CapturedRequest> requests() const;
    CapturedRequest lastRequest() const;
    std::set<int> clientPorts() const;
    int mostInFlight() const;

private:
    struct Reply {
        int status = 200;
        std::string body = "[]";
        std::string contentType = "application/json; charset=utf-8";
        httplib::Headers extraHeaders;
    };

    void handle(const httplib::Request& request, httplib::Response& response);

    LoopbackServer m_loopback;

    mutable std::mutex m_mutex;
    std::map<std::string, Reply> m_replies;
    std::vector<CapturedRequest> m_requests;
    int m_inFlight = 0;
    int m_mostInFlight = 0;
};

} // namespace tallyra::testing
