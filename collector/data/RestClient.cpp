#include "collector/data/RestClient.h"

#include "collector/data/Completion.h"
#include "collector/data/HttpBasicAuthenticator.h"
#include "collector/data/RestError.h"
#include "collector/data/WorkerThread.h"

#include <memory>
#include <utility>
#include <vector>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace tallyra::collector {

namespace {

struct Outcome {
    bool answered = false;
    int statusCode = 0;
    QByteArray content;
    QString failure;
};

QString timeoutText(std::chrono::milliseconds timeout) {
    if (timeout.count() % 1000 == 0)
        return QStringLiteral("o servidor não respondeu em %1 s").arg(timeout.count() / 1000);
    return QStringLiteral("o servidor não respondeu em %1 ms").arg(timeout.count());
}

QString failureText(const QNetworkReply& reply) {
    const QUrl url = reply.url();
    const QString server = url.host() + QChar(':') + QString::number(url.port(80));
    switch (reply.error()) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("conexão recusada pelo servidor %1").arg(server);
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("servidor %1 não encontrado").arg(url.host());
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("o servidor %1 fechou a conexão antes de responder").arg(server);
    case QNetworkReply::TimeoutError:
        return QStringLiteral("tempo de conexão esgotado com o servidor %1").arg(server);
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return QStringLiteral("rede indisponível");
    default:
        return QStringLiteral("falha de comunicação com o servidor %1 (%2)")
            .arg(server, reply.errorString());
    }
}

// A status code counts only when the whole reply arrived: errors of the network, proxy and
// protocol ranges mean it did not, even if a status line came first.
bool replyComplete(const QNetworkReply& reply) {
    const int error = reply.error();
    const bool transportError =
        (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) ||
        (error >= QNetworkReply::ProtocolUnknownError && error <= QNetworkReply::ProtocolFailure);
    return !transportError && reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

} // namespace

RestClient::RestClient(WorkerThread& worker)
    : m_worker(worker)
    , m_baseUrl(QStringLiteral("http://127.0.0.1:8182")) {}

QUrl RestClient::resourceUrl(const QString& resource) const {
    QString base = m_baseUrl.toString(QUrl::FullyEncoded);
    while (base.endsWith(QChar('/')))
        base.chop(1);
    return QUrl(base + QChar('/') + resource, QUrl::StrictMode);
}

RestResponse RestClient::post(const QString& resource, const QByteArray& body) const {
    const QUrl url = resourceUrl(resource);
    if (!url.isValid() || url.scheme() != QStringLiteral("http") || url.host().isEmpty())
        throw RestError(QStringLiteral("endereço do servidor inválido: %1").arg(url.toString()));

    std::vector<std::pair<QByteArray, QByteArray>> headers{
        {"Accept", m_accept},
        {"Accept-Charset", m_acceptCharset},
        {"Content-Type", m_contentType},
    };
    if (m_authenticator)
        headers.emplace_back("Authorization", m_authenticator->authorizationValue());

    const std::chrono::milliseconds timeout = m_timeout;
    auto done = std::make_shared<Completion<Outcome>>();
    m_worker.post([url, headers, body, timeout, done](QObject& context) {
        auto* manager =
            context.findChild<QNetworkAccessManager*>(QString(), Qt::FindDirectChildrenOnly);
        if (!manager)
            manager = new QNetworkAccessManager(&context);

        QNetworkRequest request(url);
        for (const auto& [name, value] : headers)
            request.setRawHeader(name, value);
        // The service speaks HTTP/1.1; redirects are answers like any other status.
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);

        QNetworkReply* reply = manager->post(request, body);
        auto timedOut = std::make_shared<bool>(false);
        auto* timer = new QTimer(reply);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, reply, [reply, timedOut] {
            *timedOut = true;
            reply->abort();
        });
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, timedOut, timeout, done] {
            Outcome outcome;
            if (*timedOut) {
                outcome.failure = timeoutText(timeout);
            } else if (!replyComplete(*reply)) {
                outcome.failure = failureText(*reply);
            } else {
                outcome.answered = true;
                outcome.statusCode =
                    reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                outcome.content = reply->readAll();
            }
            done->set(std::move(outcome));
            reply->deleteLater();
        });
        timer->start(timeout);
    });

    // The worker's own timer ends every call; this wait is a backstop should the worker
    // itself stop answering.
    std::optional<Outcome> outcome = done->take(timeout + std::chrono::seconds(5));
    if (!outcome)
        throw RestError(timeoutText(timeout));
    if (!outcome->answered)
        throw RestError(outcome->failure);
    RestResponse response;
    response.setReply(outcome->statusCode, std::move(outcome->content));
    return response;
}

} // namespace tallyra::collector
