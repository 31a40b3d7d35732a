#include "collector/data/RestClient.h"

#include "collector/data/Completion.h"
#include "collector/data/HttpBasicAuthenticator.h"
#include "collector/data/Protocolo.h"
#include "collector/data/RestError.h"
#include "collector/data/WorkerThread.h"

#include <memory>
#include <utility>
#include <vector>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

namespace tallyra::collector {

namespace {

struct Outcome {
    bool answered = false;
    int statusCode = 0;
    QByteArray content;
    QList<QPair<QByteArray, QByteArray>> headers;
    QString failure;
};

QString timeoutText(std::chrono::milliseconds timeout) {
    if (timeout.count() % 1000 == 0)
        return QStringLiteral("o servidor não respondeu em %1 s").arg(timeout.count() / 1000);
    return QStringLiteral("o servidor não respondeu em %1 ms").arg(timeout.count());
}

int defaultPort(const QUrl& url) {
    return url.port(url.scheme() == u"https" ? 443 : 80);
}

QString failureText(const QNetworkReply& reply) {
    const QUrl url = reply.url();
    const QString server = url.host() + QChar(':') + QString::number(defaultPort(url));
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

// Over HTTPS: no authority is trusted, so every certificate comes to the pin check
// (exigirCertificado);
// sessions are kept so a new connection to the same server resumes rather than redoes the
// key exchange's signature.
QSslConfiguration pinnedConfiguration() {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates({});
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    configuration.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
    return configuration;
}

using Headers = std::vector<std::pair<QByteArray, QByteArray>>;

// On the worker's thread: sends the POST and hands its outcome to `done` when it ends (answered,
// refused at the handshake, timed out or failed). The one network access manager of the worker
// serves every call and keeps the server's connection alive between them.
void startPost(QObject& context, const QUrl& url, const Headers& headers, const QByteArray& body,
               std::chrono::milliseconds timeout, const QString& pin, int pinGeneration,
               const std::shared_ptr<Completion<Outcome>>& done) {
    auto* manager =
        context.findChild<QNetworkAccessManager*>(QString(), Qt::FindDirectChildrenOnly);
    if (!manager)
        manager = new QNetworkAccessManager(&context);
    // A connection kept alive was checked against the pin it was opened with.
    if (manager->property("pinGeneration").toInt() != pinGeneration) {
        manager->clearConnectionCache();
        manager->setProperty("pinGeneration", pinGeneration);
    }

    const bool secure = url.scheme() == u"https";
    QNetworkRequest request(url);
    if (secure)
        request.setSslConfiguration(pinnedConfiguration());
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    // The service speaks HTTP/1.1; redirects are answers like any other status.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);

    QNetworkReply* reply = manager->post(request, body);
    auto timedOut = std::make_shared<bool>(false);
    auto refused = std::make_shared<QString>();
    if (secure)
        exigirCertificado(*reply, pin, refused);
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, reply,
                     [reply, timedOut, timeout, done, refused] {
                         Outcome outcome;
                         if (!refused->isEmpty()) {
                             outcome.failure = *refused;
                         } else if (*timedOut) {
                             outcome.failure = timeoutText(timeout);
                         } else if (!replyComplete(*reply)) {
                             outcome.failure = failureText(*reply);
                         } else {
                             outcome.answered = true;
                             outcome.statusCode =
                                 reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                             outcome.content = reply->readAll();
                             outcome.headers = reply->rawHeaderPairs();
                         }
                         done->set(std::move(outcome));
                         reply->deleteLater();
                     });
    timer->start(timeout);
}

} // namespace

RestClient::RestClient(WorkerThread& worker)
    : m_worker(worker)
    , m_baseUrl(QStringLiteral("http://127.0.0.1:%1").arg(kPortaHttp))
    , m_accept(kAccept)
    , m_acceptCharset(kAcceptCharset)
    , m_contentType(kContentType) {}

QUrl RestClient::resourceUrl(const QString& resource) const {
    QString base = m_baseUrl.toString(QUrl::FullyEncoded);
    while (base.endsWith(QChar('/')))
        base.chop(1);
    return QUrl(base + QChar('/') + resource, QUrl::StrictMode);
}

void RestClient::setPinnedFingerprint(const QString& fingerprint) {
    const QString pin = fingerprint.toUpper();
    if (pin != m_pinnedFingerprint)
        ++m_pinGeneration;
    m_pinnedFingerprint = pin;
}

RestResponse RestClient::post(const QString& resource, const QByteArray& body) const {
    const QUrl url = resourceUrl(resource);
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https") ||
        url.host().isEmpty())
        throw RestError(QStringLiteral("endereço do servidor inválido: %1").arg(url.toString()));

    Headers headers{
        {"Accept", m_accept},
        {"Accept-Charset", m_acceptCharset},
        {"Content-Type", m_contentType},
    };
    if (m_authenticator)
        headers.emplace_back("Authorization", m_authenticator->authorizationValue());

    const std::chrono::milliseconds timeout = m_timeout;
    const QString pin = m_pinnedFingerprint;
    const int pinGeneration = m_pinGeneration;
    auto done = std::make_shared<Completion<Outcome>>();
    m_worker.post([url, headers, body, timeout, done, pin, pinGeneration](QObject& context) {
        startPost(context, url, headers, body, timeout, pin, pinGeneration, done);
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
    response.setHeaders(std::move(outcome->headers));
    return response;
}

int RestClient::advertisedSecurePort(const QUrl& url) const {
    if (!url.isValid() || url.scheme() != u"http" || url.host().isEmpty())
        return 0;
    QUrl root = url;
    root.setPath(QStringLiteral("/"));
    const std::chrono::milliseconds timeout = std::min(m_timeout, std::chrono::milliseconds(5000));
    auto done = std::make_shared<Completion<int>>();
    m_worker.post([root, timeout, done](QObject& context) {
        auto* manager = new QNetworkAccessManager(&context);
        QNetworkRequest request(root);
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = manager->get(request);
        auto* timer = new QTimer(reply);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, reply, [reply] { reply->abort(); });
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, manager, done] {
            done->set(portaSeguraDoCabecalho(reply->rawHeader(kCabecalhoPortaSegura)));
            reply->deleteLater();
            manager->deleteLater();
        });
        timer->start(timeout);
    });
    return done->take(timeout + std::chrono::seconds(5)).value_or(0);
}

QString RestClient::peerFingerprint(const QUrl& url) const {
    return impressaoAFixar(presentedChain(url, QString()));
}

QString RestClient::migratedFingerprint(const QUrl& url, const QString& pinned) const {
    return autoridadeDaMigracao(presentedChain(url, QString::fromLatin1(kNomeMigracao)),
                                pinned.toUpper());
}

QList<QSslCertificate> RestClient::presentedChain(const QUrl& url, const QString& peerName) const {
    if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty())
        throw RestError(QStringLiteral("endereço do servidor inválido: %1").arg(url.toString()));
    const QString server = url.host() + QChar(':') + QString::number(url.port(443));
    const std::chrono::milliseconds timeout = m_timeout;
    auto done = std::make_shared<Completion<Outcome>>();
    m_worker.post([url, server, timeout, done, peerName](QObject& context) {
        // The socket goes no further than the handshake: it is aborted as soon as the
        // certificate is known, before anything of the application is written.
        auto* socket = new QSslSocket(&context);
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        socket->setProtocol(QSsl::TlsV1_2OrLater);
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        auto finish = [socket, done](Outcome outcome) {
            done->set(std::move(outcome));
            socket->abort();
            socket->deleteLater();
        };
        QObject::connect(socket, &QSslSocket::encrypted, socket, [socket, finish] {
            Outcome outcome;
            outcome.answered = true;
            for (const QSslCertificate& certificate : socket->peerCertificateChain())
                outcome.content += certificate.toPem();
            finish(std::move(outcome));
        });
        QObject::connect(
            socket, &QAbstractSocket::errorOccurred, socket,
            [socket, server, finish](QAbstractSocket::SocketError error) {
                Outcome outcome;
                if (error == QAbstractSocket::ConnectionRefusedError)
                    outcome.failure =
                        QStringLiteral("conexão recusada pelo servidor %1").arg(server);
                else if (error == QAbstractSocket::HostNotFoundError)
                    outcome.failure =
                        QStringLiteral("servidor %1 não encontrado").arg(socket->peerName());
                else
                    outcome.failure = QStringLiteral("o servidor %1 não respondeu com "
                                                     "conexão segura (%2)")
                                          .arg(server, socket->errorString());
                finish(std::move(outcome));
            });
        QObject::connect(timer, &QTimer::timeout, socket, [timeout, finish] {
            Outcome outcome;
            outcome.failure = timeoutText(timeout);
            finish(std::move(outcome));
        });
        timer->start(timeout);
        // A name given to the handshake (SNI) asks the server for another certificate.
        if (peerName.isEmpty())
            socket->connectToHostEncrypted(url.host(), static_cast<quint16>(url.port(443)));
        else
            socket->connectToHostEncrypted(url.host(), static_cast<quint16>(url.port(443)),
                                           peerName);
    });
    std::optional<Outcome> outcome = done->take(timeout + std::chrono::seconds(5));
    if (!outcome)
        throw RestError(timeoutText(timeout));
    if (!outcome->answered)
        throw RestError(outcome->failure);
    return QSslCertificate::fromData(outcome->content, QSsl::Pem);
}

} // namespace tallyra::collector
