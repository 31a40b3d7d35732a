#pragma once

#include "tests/support/LoopbackServer.h"

#include <httplib.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <QUrl>

namespace tallyra::testing {

// A stand-in product server on a free loopback port for what the real service does not do on
// demand: answer a price or a stock change with an error. It lists a fixed catalogue (ten
// rows a page, by "pagina") and records every request with its form fields.
class AuditStub final {
public:
    struct Request {
        std::string path; // "listarProduto", "AlterarPreco", "AlterarQtde"
        std::map<std::string, std::string> fields;
    };

    AuditStub();
    ~AuditStub();
    AuditStub(const AuditStub&) = delete;
    AuditStub& operator=(const AuditStub&) = delete;

    QUrl baseUrl() const;

    void setProducts(std::vector<std::string> products);
    // The status of the replies to path (200 unless set).
    void setStatus(const std::string& path, int status);
    // Runs on the server's thread when a request for path arrives, before it is answered.
    void onRequest(const std::string& path, std::function<void()> hook);

    std::vector<Request> requests() const;
    // The requests for path, in order.
    std::vector<Request> requests(const std::string& path) const;

private:
    // The reply to a stock change of the product with that code (as sent, zero-padded).
    // Called with m_mutex held.
    std::string stockReply(const std::string& codigo) const;
    void handle(const std::string& path, const httplib::Request& request,
                httplib::Response& response);

    LoopbackServer m_loopback;

    mutable std::mutex m_mutex;
    std::vector<std::string> m_products;
    std::map<std::string, int> m_status;
    std::map<std::string, std::function<void()>> m_hooks;
    std::vector<Request> m_requests;
};

} // namespace tallyra::testing
