#pragma once

#include "tests/collector/data/ChildProcess.h"

#include <string>
#include <vector>

#include <QString>
#include <QTemporaryDir>
#include <QUrl>

namespace tallyra::testing {

// A real ServerTallyra, run headless in a folder of its own over a freshly generated demo
// database (embedded Firebird engine), listening on a free loopback port.
class ServerProcess final {
public:
    static constexpr const char* userName = "coletor";
    static constexpr const char* password = "s3nha;Forte";
    // A second handheld user ([Usuarios]) and a manager ([Gerentes]), for the stock count.
    static constexpr const char* otherUserName = "bia";
    static constexpr const char* otherPassword = "senha da bia";
    static constexpr const char* managerName = "gerente";
    static constexpr const char* managerPassword = "g3rente!";

    // Generates the database and starts the service; `ready()` tells whether it came up
    // (and `failure()` why not). The server parses numbers with the comma of pt_BR.
    explicit ServerProcess(int products);
    // The same with more of ServerTallyra.ini after [Servico] (more users, managers), where
    // %HASH% stands for the hash of `password`.
    ServerProcess(int products, const QByteArray& moreIni);
    ~ServerProcess(); // stops the service
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    bool ready() const { return m_ready; }
    const QString& failure() const { return m_failure; }
    QUrl baseUrl() const;
    // A file of the service's folder (its ini, its certificates).
    std::string file(const char* name) const { return path(name); }
    // The same service over HTTPS, and the fingerprint a handheld pins: of the authority the
    // service made on start (of its certificate, when it has none).
    QUrl secureUrl() const;
    QString fingerprint() const;
    // What the service has written so far: start-up lines, then one line per request.
    QByteArray log() const;
    // Stops the service: its port is closed afterwards.
    void stop();
    // Starts it again after stop(), on the same ports and database.
    bool restart();
    // The database file (the embedded engine's: open it only while the service is stopped).
    std::string databasePath() const { return path("produtos.fdb"); }

private:
    // Runs a tool to its end; false, with its output in the failure text, when it fails.
    bool run(const std::string& program, const std::vector<std::string>& arguments,
             const std::string& input, QByteArray& output);
    bool start();
    std::string path(const char* name) const;

    QTemporaryDir m_dir;
    std::vector<std::string> m_environment;
    ChildProcess m_server;
    int m_port = 0;
    int m_securePort = 0;
    bool m_ready = false;
    QString m_failure;
};

} // namespace tallyra::testing
