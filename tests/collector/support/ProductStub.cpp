/*
 * Runs a small HTTP server that records each product search and answers it with a fixed reply or a
 * page of the catalogue. The test sets the catalogue and replies from its own side while handle
 * serves requests, so m_mutex guards the catalogue, the fixed reply and the request log. A request
 * is logged first, then waits while replies are held, and only then is its answer chosen.
 */
#include "tests/collector/support/ProductStub.h"

#include <algorithm>
#include <exception>

#include <QJsonDocument>
#include <QJsonObject>

namespace tallyra::testing {

ProductStub::ProductStub(std::shared_ptr<const tallyra::service::TlsIdentity> tls)
    : m_loopback(std::move(tls)) {
    m_loopback.http().set_tcp_nodelay(true); // as the real service answers
    m_loopback.http().Post("/listarProduto",
                           [this](const httplib::Request& request, httplib::Response& response) {
                               handle(request, response);
                           });
    // Started last, so the route is registered before a request can arrive.
    m_loopback.start();
}

ProductStub::~ProductStub() {
    // The mutex and the lists are declared after m_loopback and are destroyed before it, so the
    // server is stopped while handle can still use them.
    m_loopback.stop();
}

QUrl ProductStub::baseUrl() const {
    return QUrl(QStringLiteral("%1://127.0.0.1:%2")
                    .arg(m_loopback.secure() ? QStringLiteral("https") : QStringLiteral("http"))
                    .arg(m_loopback.port()));
}

void ProductStub::setProducts(std::vector<std::string> products) {
    std::lock_guard lock(m_mutex);
    m_products = std::move(products);
}

void ProductStub::setFixedReply(int status, std::string body) {
    std::lock_guard lock(m_mutex);
    m_fixed = std::make_pair(status, std::move(body));
}

void ProductStub::clearFixedReply() {
    std::lock_guard lock(m_mutex);
    m_fixed.reset();
}

std::vector<ProductStub::Request> ProductStub::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::size_t ProductStub::requestCount() const {
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

std::string ProductStub::product(int codigo, const std::string& descricao, double precoVenda,
                                 const std::string& codBarra, double qtdAtual, double precoCusto) {
    QJsonObject object;
    object.insert(QStringLiteral("CODIGO"), codigo);
    object.insert(QStringLiteral("DESCRICAO"), QString::fromStdString(descricao));
    object.insert(QStringLiteral("PRECOVENDA"), precoVenda);
    // An empty barcode is written as JSON null, not as an empty string.
    object.insert(QStringLiteral("CODBARRA"), codBarra.empty()
                                                  ? QJsonValue(QJsonValue::Null)
                                                  : QJsonValue(QString::fromStdString(codBarra)));
    object.insert(QStringLiteral("QTD_ATUAL"), qtdAtual);
    object.insert(QStringLiteral("PRECOCUSTO"), precoCusto);
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

void ProductStub::handle(const httplib::Request& request, httplib::Response& response) {
    const auto field = [&](const char* name) {
        return request.has_param(name) ? request.get_param_value(name) : std::string();
    };
    {
        // The lock ends with this block, before the wait: a test can count requests or change the
        // catalogue while a reply is held back.
        std::lock_guard lock(m_mutex);
        m_requests.push_back(Request{field("termo_busca"), field("camerabarras"), field("pagina")});
    }
    m_loopback.waitWhileHeld();
    std::lock_guard lock(m_mutex);
    if (m_fixed) {
        response.status = m_fixed->first;
        response.set_content(m_fixed->second, "application/json; charset=utf-8");
        return;
    }
    int pagina = 1;
    try {
        // A missing or non-numeric page makes stoi throw and leaves page 1; zero and negative
        // pages are raised to 1.
        pagina = std::max(1, std::stoi(field("pagina")));
    } catch (const std::exception&) {
    }
    std::string body = "[";
    // With 12 products, page 2 starts at index 10 and holds two entries; page 3 starts at 20, past
    // the end, and gives "[]".
    const std::size_t first = static_cast<std::size_t>(pagina - 1) * 10;
    for (std::size_t i = first; i < m_products.size() && i < first + 10; ++i) {
        if (i > first)
            body += ',';
        body += m_products[i];
    }
    body += ']';
    response.status = 200;
    response.set_content(body, "application/json; charset=utf-8");
}

} // namespace tallyra::testing
