#pragma once

#include "collector/data/RestResponse.h"

#include <chrono>

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

namespace tallyra::collector {

class HttpBasicAuthenticator;
class WorkerThread;

// The HTTP client shared by the module's requests. Requests are POSTs to the base URL
// followed by "/" and the request's resource, with the protocol's Accept, Accept-Charset and
// Content-Type headers and the authenticator's Basic credentials.
//
// Over HTTPS only the pinned certificate is accepted, whatever authority may have signed it:
// a server presenting any other is dropped right after the TLS handshake, before the request
// (and so the password) is written.
//
// The network objects live on the worker thread; post() blocks its caller until the reply
// is complete, so the call is synchronous on whichever thread makes it without an event
// loop running there. One network access manager serves every call, and it keeps the
// server's connection alive between calls. Not safe for concurrent calls by itself: the
// owner serialises them (configuration included).
class RestClient final {
public:
    explicit RestClient(WorkerThread& worker);

    void setBaseUrl(const QUrl& url) { m_baseUrl = url; }
    const QUrl& baseUrl() const { return m_baseUrl; }
    void setAccept(const QByteArray& value) { m_accept = value; }
    void setAcceptCharset(const QByteArray& value) { m_acceptCharset = value; }
    void setContentType(const QByteArray& value) { m_contentType = value; }
    void setAuthenticator(const HttpBasicAuthenticator* authenticator) {
        m_authenticator = authenticator;
    }
    // The SHA-256 fingerprint (64 hex digits) of the one certificate accepted over HTTPS;
    // without one no HTTPS server is accepted.
    void setPinnedFingerprint(const QString& fingerprint);
    const QString& pinnedFingerprint() const { return m_pinnedFingerprint; }
    // How long a call may take from sending to the last byte of the reply.
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
    std::chrono::milliseconds timeout() const { return m_timeout; }

    // The URL a resource is sent to.
    QUrl resourceUrl(const QString& resource) const;

    // POSTs `body` and waits for the reply. Every HTTP status is an answer (none raises);
    // raises RestError when no complete reply came: no connection, no answer within the
    // time-out, the connection dropped.
    RestResponse post(const QString& resource, const QByteArray& body) const;

    // The fingerprint of the certificate the server at an https URL presents, learnt from the
    // TLS handshake alone: nothing else is sent. Raises RestError when no TLS server answers
    // there (no connection, no answer in time, a port that does not speak TLS).
    QString peerFingerprint(const QUrl& url) const;
    // The authority a server moves the pin `pinned` to, proved by a handshake only the holder of
    // the pinned certificate's key can complete (see kNomeMigracao); empty when it does not.
    // Raises RestError as peerFingerprint.
    QString migratedFingerprint(const QUrl& url, const QString& pinned) const;

    // The secure port the service at an http URL names (kCabecalhoPortaSegura on its reply
    // to a request without credentials), or 0 when it names none or does not answer. Nothing
    // but the bare request is sent: no credentials travel in the clear for it.
    int advertisedSecurePort(const QUrl& url) const;

private:
    // The certificates an https URL presents to a handshake (naming `peerName`, when given), in
    // the order sent; nothing of the application is written.
    QList<QSslCertificate> presentedChain(const QUrl& url, const QString& peerName) const;

    WorkerThread& m_worker;
    QUrl m_baseUrl;
    QByteArray m_accept;
    QByteArray m_acceptCharset;
    QByteArray m_contentType;
    const HttpBasicAuthenticator* m_authenticator = nullptr;
    std::chrono::milliseconds m_timeout{15000};
    QString m_pinnedFingerprint;
    // Bumped with every new pin: connections kept alive from before are not reused after it.
    int m_pinGeneration = 0;
};

} // namespace tallyra::collector
