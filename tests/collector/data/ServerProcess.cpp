#include "tests/collector/data/ServerProcess.h"

#include <chrono>
#include <thread>

#include <QCryptographicHash>
#include <QFile>
#include <QProcessEnvironment>
#include <QSslCertificate>
#include <QTcpServer>

namespace tallyra::testing {

namespace {

int freePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

QByteArray readFile(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

ServerProcess::ServerProcess(int products)
    : ServerProcess(products, QByteArray()) {}

bool ServerProcess::restart() {
    m_ready = start();
    return m_ready;
}

ServerProcess::ServerProcess(int products, const QByteArray& moreIni) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The server reads numbers with the comma, as on a Brazilian back-office machine.
    environment.insert(QStringLiteral("LANG"), QStringLiteral("pt_BR.UTF-8"));
    environment.remove(QStringLiteral("LC_ALL"));
    environment.remove(QStringLiteral("LC_NUMERIC"));
    // A lock folder of its own: the embedded engine's global lock files are then not shared
    // with other processes of the machine that use the engine at the same time.
    environment.insert(QStringLiteral("FIREBIRD_LOCK"), QString::fromStdString(path("lock")));
    // In a sanitizer build the tools are instrumented too; their findings belong to their
    // own suites and must not turn a run of theirs here into a failure.
    environment.insert(QStringLiteral("TSAN_OPTIONS"),
                       QStringLiteral("report_bugs=0:detect_deadlocks=0"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    for (const QString& entry : environment.toStringList())
        m_environment.push_back(entry.toStdString());

    const std::string database = path("produtos.fdb");
    QByteArray output;
    if (!run(TALLYRA_DEMODB_PATH,
             {"--database", database, "--products", std::to_string(products), "--seed", "7"}, {},
             output))
        return;

    // The stored form of a password, as the program makes it; empty when that failed.
    auto hashOf = [this](const char* secretText) -> QByteArray {
        QFile secret(QString::fromStdString(path("senha.txt")));
        if (!secret.open(QIODevice::WriteOnly) || secret.write(QByteArray(secretText) + '\n') < 0) {
            m_failure = QStringLiteral("cannot write the password file");
            return {};
        }
        secret.close();
        QByteArray output;
        const bool made = run(TALLYRA_SERVER_PATH, {"--hash-password"}, path("senha.txt"), output);
        secret.remove();
        return made ? output.trimmed().split('\n').last().trimmed() : QByteArray();
    };
    const QByteArray hash = hashOf(password);
    const QByteArray otherHash = hash.isEmpty() ? QByteArray() : hashOf(otherPassword);
    const QByteArray managerHash = otherHash.isEmpty() ? QByteArray() : hashOf(managerPassword);
    if (managerHash.isEmpty())
        return;

    m_port = freePort();
    m_securePort = freePort();
    QFile ini(QString::fromStdString(path("ServerTallyra.ini")));
    if (!ini.open(QIODevice::WriteOnly)) {
        m_failure = QStringLiteral("cannot write the ini file");
        return;
    }
    ini.write("[Banco de Dados]\nDriverID=FB\nDatabase=" + QByteArray::fromStdString(database) +
              "\nUser_Name=SYSDBA\nPassword=embutido\nPort=\n\n[Servico]\nUser_Name=" +
              QByteArray(userName) + "\nPassword=" + hash + "\nPort=" + QByteArray::number(m_port) +
              "\nPortaSegura=" + QByteArray::number(m_securePort) + "\n\n[Usuarios]\n" +
              QByteArray(otherUserName) + "=" + otherHash + "\n\n[Gerentes]\n" +
              QByteArray(managerName) + "=" + managerHash + "\n");
    ini.write(QByteArray(moreIni).replace("%HASH%", hash));
    ini.close();
    m_ready = start();
}

ServerProcess::~ServerProcess() {
    stop();
}

QUrl ServerProcess::baseUrl() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

QUrl ServerProcess::secureUrl() const {
    return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(m_securePort));
}

QString ServerProcess::fingerprint() const {
    // What a handheld pins: the service's own authority, which signs the certificate it presents.
    QList<QSslCertificate> certificates =
        QSslCertificate::fromPath(QString::fromStdString(path("ServerTallyra-ca.crt")));
    if (certificates.isEmpty())
        certificates = QSslCertificate::fromPath(QString::fromStdString(path("ServerTallyra.crt")));
    if (certificates.isEmpty())
        return QString();
    return QString::fromLatin1(
        certificates.front().digest(QCryptographicHash::Sha256).toHex().toUpper());
}

QByteArray ServerProcess::log() const {
    return readFile(path("servidor.log"));
}

void ServerProcess::stop() {
    // SIGTERM first, as an operator would stop it. The database is thrown away afterwards,
    // so a server that does not end by itself soon is simply killed.
    m_server.stop(std::chrono::seconds(5));
}

std::string ServerProcess::path(const char* name) const {
    return m_dir.filePath(QString::fromLatin1(name)).toStdString();
}

bool ServerProcess::run(const std::string& program, const std::vector<std::string>& arguments,
                        const std::string& input, QByteArray& output) {
    const std::string log = path("ferramenta.log");
    ChildProcess tool;
    std::string failure;
    if (!tool.start(program, arguments, m_dir.path().toStdString(), m_environment, input, log,
                    failure)) {
        m_failure = QString::fromStdString(failure);
        return false;
    }
    const std::optional<int> exitCode = tool.waitFor(std::chrono::seconds(60));
    output = readFile(log);
    if (exitCode != 0) {
        m_failure = QString::fromStdString(program) +
                    (exitCode ? QStringLiteral(" failed: ") : QStringLiteral(" did not finish: ")) +
                    QString::fromUtf8(output);
        return false;
    }
    return true;
}

bool ServerProcess::start() {
    // The log goes to a file, not a pipe: a pipe nobody reads would stall the server once
    // its request log filled it.
    const std::string log = path("servidor.log");
    std::string failure;
    if (!m_server.start(TALLYRA_SERVER_PATH, {"--headless"}, m_dir.path().toStdString(),
                        m_environment, {}, log, failure)) {
        m_failure = QString::fromStdString(failure);
        return false;
    }
    QByteArray seen;
    for (int waited = 0; waited < 60000; waited += 50) {
        seen = readFile(log);
        if (seen.contains("Serviço ativo"))
            return true;
        if (m_server.waitFor(std::chrono::milliseconds(50)))
            break;
    }
    m_failure = QStringLiteral("ServerTallyra did not come up: ") + QString::fromUtf8(seen);
    return false;
}

} // namespace tallyra::testing
