#pragma once

#include <QString>
#include <QUrl>

namespace tallyra::collector {

// How the collector reaches its server: address, user name (kept in banco.db) and password
// (kept in the platform's credential store, or only in memory where there is none).
struct ConnectionSettings {
    QUrl baseUrl; // empty: none saved yet
    QString userName;
    QString password;
    bool passwordFound = false; // false: the app must ask for the password
};

} // namespace tallyra::collector
