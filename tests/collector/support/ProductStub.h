#pragma once

#include "tests/support/LoopbackServer.h"

#include <httplib.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QUrl>

namespace tallyra::testing {

// A stand-in product server on a free loopback port: it answers "listarProduto" from a list of
// product objects, ten a page by the "pagina" field, as the real service pages. A test may
// instead fix one reply for every request, and may hold replies back until released, to stand
// for a slow server. Given an identity, it answers over HTTPS with that certificate.
class ProductStub final {
public:
    struct Request {
        std::string termo_busca;
        std::string camerabarras;
        std::string pagina;
    };

    explicit ProductStub(std::shared_ptr<const tallyra::service::TlsIdentity> tls = nullptr);
    ~ProductStub();
    ProductStub(const ProductStub&) = delete;
    ProductStub& operator=(const ProductStub&) = delete;

    QUrl baseUrl() const;

    // The catalogue: one JSON object text per listing row, in listing order.
    void setProducts(std::vector<std::string> products);
    // Answers every request with this status and body, until cleared.
    void setFixedReply(int status, std::string body);
    void clearFixedReply();

    void hold() { m_loopback.hold(); }
    void release() { m_loopback.release(); }

    std::vector<Request> requests() const;
    std::size_t requestCount() const;

    // A product object as the server writes it.
    static std::string product(int codigo, const std::string& descricao, double precoVenda,
                               const std::string& codBarra, double qtdAtual, double precoCusto);

private:
    void handle(const httplib::Request& request, httplib::Response& response);

    LoopbackServer m_loopback;

    mutable std::mutex m_mutex;
    std::vector<std::string> m_products;
    std::optional<std::pair<int, std::string>> m_fixed;
    std::vector<Request> m_requests;
};

} // namespace tallyra::testing
