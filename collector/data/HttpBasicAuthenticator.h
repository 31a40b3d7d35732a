#pragma once

#include <QByteArray>
#include <QString>

namespace tallyra::collector {

// The user name and password sent as HTTP Basic credentials on every request.
class HttpBasicAuthenticator final {
public:
    void setUsername(const QString& username) { m_username = username; }
    void setPassword(const QString& password) { m_password = password; }
    const QString& username() const { return m_username; }
    const QString& password() const { return m_password; }

    // The Authorization header value: "Basic " + Base64 of the UTF-8 text "user:password".
    QByteArray authorizationValue() const;

private:
    QString m_username;
    QString m_password;
};

} // namespace tallyra::collector
