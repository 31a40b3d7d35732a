#include "tests/collector/data/ServerProcess.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QTcpServer>

namespace tallyra::testing {

namespace {

int freePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

QProcessEnvironment serverEnvironment(const QTemporaryDir& dir) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A lock folder of its own: the embedded engine's global lock files are then not shared
    // with other processes of the machine that use the engine at the same time.
    environment.insert(QStringLiteral("FIREBIRD_LOCK"), dir.filePath(QStringLiteral("lock")));
    // In a sanitizer build the tools are instrumented too; their findings belong to their
    // own suites and must not turn a run of theirs here into a failure.
    environment.insert(QStringLiteral("TSAN_OPTIONS"),
                       QStringLiteral("report_bugs=0:detect_deadlocks=0"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("pt_BR.UTF-8"));
    environment.remove(QStringLiteral("LC_ALL"));
    environment.remove(QStringLiteral("LC_NUMERIC"));
    return environment;
}

} // namespace

ServerProcess::ServerProcess(int products) {
    const QString database = m_dir.filePath(QStringLiteral("produtos.fdb"));
    QByteArray output;
    if (!run(QStringLiteral(TALLYRA_DEMODB_PATH),
             {QStringLiteral("--database"), database, QStringLiteral("--products"),
              QString::number(products), QStringLiteral("--seed"), QStringLiteral("7")},
             {}, output))
        return;
    QByteArray hash;
    if (!run(QStringLiteral(TALLYRA_SERVER_PATH), {QStringLiteral("--hash-password")},
             QByteArray(password) + '\n', hash))
        return;

    m_port = freePort();
    QFile ini(m_dir.filePath(QStringLiteral("ServerTallyra.ini")));
    if (!ini.open(QIODevice::WriteOnly)) {
        m_failure = QStringLiteral("cannot write the ini file");
        return;
    }
    ini.write("[Banco de Dados]\nDriverID=FB\nDatabase=" + database.toUtf8() +
              "\nUser_Name=SYSDBA\nPassword=embutido\nPort=\n\n[Servico]\nUser_Name=" +
              QByteArray(userName) + "\nPassword=" + hash.trimmed() +
              "\nPort=" + QByteArray::number(m_port) + "\n");
    ini.close();
    m_ready = start();
}

ServerProcess::~ServerProcess() {
    stop();
}

QUrl ServerProcess::baseUrl() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

void ServerProcess::stop() {
    if (m_server.state() == QProcess::NotRunning)
        return;
    // SIGTERM first, as an operator would stop it. The database is thrown away afterwards,
    // so a server that does not end by itself soon is simply killed.
    m_server.terminate();
    if (!m_server.waitForFinished(5000)) {
        m_server.kill();
        m_server.waitForFinished(5000);
    }
}

bool ServerProcess::run(const QString& program, const QStringList& arguments,
                        const QByteArray& input, QByteArray& output) {
    QProcess process;
    process.setWorkingDirectory(m_dir.path());
    process.setProcessEnvironment(serverEnvironment(m_dir));
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        m_failure = program + QStringLiteral(": ") + process.errorString();
        return false;
    }
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        m_failure = program + QStringLiteral(" did not finish");
        return false;
    }
    if (process.exitCode() != 0) {
        m_failure =
            program + QStringLiteral(" failed: ") +
            QString::fromUtf8(process.readAllStandardError() + process.readAllStandardOutput());
        return false;
    }
    output = process.readAllStandardOutput();
    return true;
}

bool ServerProcess::start() {
    // The log goes to a file, not a pipe: a pipe nobody reads would stall the server once
    // its request log filled it.
    const QString log = m_dir.filePath(QStringLiteral("servidor.log"));
    m_server.setWorkingDirectory(m_dir.path());
    m_server.setProcessEnvironment(serverEnvironment(m_dir));
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    m_server.setStandardOutputFile(log);
    m_server.start(QStringLiteral(TALLYRA_SERVER_PATH), {QStringLiteral("--headless")});
    if (!m_server.waitForStarted(10000)) {
        m_failure = m_server.errorString();
        return false;
    }
    QByteArray seen;
    for (int waited = 0; waited < 60000; waited += 50) {
        QFile file(log);
        if (file.open(QIODevice::ReadOnly))
            seen = file.readAll();
        if (seen.contains("Serviço ativo"))
            return true;
        if (m_server.waitForFinished(50))
            break;
    }
    m_failure = QStringLiteral("ServerTallyra did not come up: ") + QString::fromUtf8(seen);
    return false;
}

} // namespace tallyra::testing
