/*
 * Runs a small HTTP server whose answers a test sets in advance. Each request reaches handle,
 * which under m_mutex records it and picks the hook, status and body, then releases the lock, runs
 * the hook and replies. The setters and requests() take the same lock, so a test can change the
 * answers or read the record while requests are arriving.
 */
#include "tests/collector/audit/AuditStub.h"

#include <algorithm>

#include <QJsonDocument>
#include <QJsonObject>

namespace tallyra::testing {

AuditStub::AuditStub() {
    for (const char* path : {"listarProduto", "AlterarPreco", "AlterarQtde"}) {
        const std::string name = path;
        // The lambda keeps its own copy of the name, since it is called long after the loop
        // variable is gone.
        m_loopback.http().Post(
            "/" + name, [this, name](const httplib::Request& request, httplib::Response& response) {
                handle(name, request, response);
            });
    }
    m_loopback.start();
}

AuditStub::~AuditStub() {
    // The handlers use the mutex, the maps and the request list, which are destroyed before
    // m_loopback because they are declared after it. The server therefore has to stop here, while
    // they still exist.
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

std::string AuditStub::stockReply(const std::string& codigo) const {
    // The product table's row as the service reads it back; this stand-in keeps no stock, so
    // the row holds the values listed.
    bool numero = false;
    // The code is compared as a number, so "000007" matches a listed CODIGO of 7. Text that is no
    // number matches no row and leaves the inner RESULT array empty.
    const int code = QString::fromStdString(codigo).toInt(&numero);
    std::string rows;
    for (const std::string& text : m_products) {
        const QJsonObject listed =
            QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
        if (!numero || listed.value(QStringLiteral("CODIGO")).toInt() != code)
            continue;
        QJsonObject row;
        row.insert(QStringLiteral("CODIGO"), listed.value(QStringLiteral("CODIGO")));
        row.insert(QStringLiteral("DESCRICAO"), listed.value(QStringLiteral("DESCRICAO")));
        row.insert(QStringLiteral("PR_VENDA"), listed.value(QStringLiteral("PRECOVENDA")));
        row.insert(QStringLiteral("PR_CUSTO"), listed.value(QStringLiteral("PRECOCUSTO")));
        row.insert(QStringLiteral("QTD_ATUAL"), listed.value(QStringLiteral("QTD_ATUAL")));
        rows = QJsonDocument(row).toJson(QJsonDocument::Compact).toStdString();
        break;
    }
    return R"({"PARAMS":[null], "RESULT":[[)" + rows + "]]}";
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
        // The hook is copied out so that it runs unlocked: it may sleep or call back into this
        // stub without blocking on the mutex. Status and body are already chosen by then, so a
        // setStatus made inside a hook counts from the next request on.
        std::lock_guard lock(m_mutex);
        m_requests.push_back(seen);
        if (auto found = m_hooks.find(path); found != m_hooks.end())
            hook = found->second;
        if (auto found = m_status.find(path); found != m_status.end())
            status = found->second;
        if (path == "listarProduto") {
            int pagina = 1;
            try {
                // A missing or unreadable page number throws and leaves page 1; zero and negative
                // numbers are raised to 1.
                pagina = std::max(1, std::stoi(seen.fields["pagina"]));
            } catch (const std::exception&) {
            }
            body = "[";
            // Page 2 starts at index 10 and ends before index 20. A page past the end of the
            // catalogue gives an empty array.
            const std::size_t first = static_cast<std::size_t>(pagina - 1) * 10;
            for (std::size_t i = first; i < m_products.size() && i < first + 10; ++i) {
                if (i > first)
                    body += ',';
                body += m_products[i];
            }
            body += ']';
        } else if (path == "AlterarQtde") {
            body = stockReply(seen.fields["CODIGO"]);
        } else {
            body = R"({"PARAMS":[null], "RESULT":[{"MESSAGE":"OK",  "RESULT":"OK"}]})";
        }
    }
    if (hook)
        hook();
    response.status = status;
    response.set_content(status == 200 ? body : std::string("falha simulada"),
                         "application/json; charset=utf-8");
}

} // namespace tallyra::testing
