#pragma once

#include <QProcess>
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

    // Generates the database and starts the service; `ready()` tells whether it came up
    // (and `failure()` why not). The server parses numbers with the comma of pt_BR.
    explicit ServerProcess(int products);
    ~ServerProcess(); // stops the service
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    bool ready() const { return m_ready; }
    const QString& failure() const { return m_failure; }
    QUrl baseUrl() const;
    // Stops the service: its port is closed afterwards.
    void stop();

private:
    bool run(const QString& program, const QStringList& arguments, const QByteArray& input,
             QByteArray& output);
    bool start();

    QTemporaryDir m_dir;
    QProcess m_server;
    int m_port = 0;
    bool m_ready = false;
    QString m_failure;
};

} // namespace tallyra::testing
