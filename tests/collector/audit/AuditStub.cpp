#include "tests/collector/audit/AuditStub.h"

#include <algorithm>

namespace tallyra::testing {

AuditStub::AuditStub() {
    for (const char* path : {"listarProduto", "AlterarPreco", "AlterarQtde"}) {
        const std::string name = path;
        m_loopback.http().Post(
            "/" + name, [this, name](const httplib::Request& request, httplib::Response& response) {
                handle(name, request, response);
            });
    }
    m_loopback.start();
}

AuditStub::~AuditStub() {
    m_loopback.stop();
}

QUrl AuditStub::baseUrl() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_loopback.port()));
}

void AuditStub::setProducts(std::vector<std::string> products) {
    std::lock_guard lock(m_mutex);
    m_products = std::move(products);
}

void AuditStub::setStatus(const std::string& path, int status) {
    std::lock_guard lock(m_mutex);
    m_status[path] = status;
}

void AuditStub::onRequest(const std::string& path, std::function<void()> hook) {
    std::lock_guard lock(m_mutex);
    m_hooks[path] = std::move(hook);
}

std::vector<AuditStub::Request> AuditStub::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<AuditStub::Request> AuditStub::requests(const std::string& path) const {
    std::vector<Request> found;
    for (const Request& request : requests()) {
        if (request.path == path)
            found.push_back(request);
    }
    return found;
}

void AuditStub::handle(const std::string& path, const httplib::Request& request,
                       httplib::Response& response) {
    Request seen{path, {}};
    for (const auto& [name, value] : request.params)
        seen.fields[name] = value;

    std::function<void()> hook;
    int status = 200;
    std::string body;
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(seen);
        if (auto found = m_hooks.find(path); found != m_hooks.end())
            hook = found->second;
        if (auto found = m_status.find(path); found != m_status.end())
            status = found->second;
        if (path == "listarProduto") {
            int pagina = 1;
            try {
                pagina = std::max(1, std::stoi(seen.fields["pagina"]));
            } catch (const std::exception&) {
            }
            body = "[";
            const std::size_t first = static_cast<std::size_t>(pagina - 1) * 10;
            for (std::size_t i = first; i < m_products.size() && i < first + 10; ++i) {
                if (i > first)
                    body += ',';
                body += m_products[i];
            }
            body += ']';
        } else {
            body = R"({"result":[{"RESULT":"OK"}]})";
        }
    }
    if (hook)
        hook();
    response.status = status;
    response.set_content(status == 200 ? body : std::string("falha simulada"),
                         "application/json; charset=utf-8");
}

} // namespace tallyra::testing
