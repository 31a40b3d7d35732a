// The real ServerTallyra as an administrator runs it: ended by a stop request from outside (a
// logout, a system shutdown, a kill), and asked for a password hash at a terminal.

#include "server/service/PasswordHash.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr const char* kUser = "coletor";
constexpr const char* kPassword = "senha-de-teste";

int freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The status line of a first-page listing, empty while nothing answers.
QByteArray listingStatus(int port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    if (!socket.waitForConnected(1000))
        return {};
    socket.write("POST /listarProduto HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                 "Content-Length: 0\r\nAuthorization: Basic " +
                 (QByteArray(kUser) + ':' + kPassword).toBase64() + "\r\n\r\n");
    QByteArray reply;
    while (socket.waitForReadyRead(5000))
        reply += socket.readAll();
    return reply.left(reply.indexOf("\r\n"));
}

struct Mode {
    const char* name;
    QStringList arguments;
};

class StopRequestTest : public ::testing::TestWithParam<Mode> {};

TEST_P(StopRequestTest, EndsInOrderWithStatusZero) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const int port = freePort();
        {
            tallyra::testing::TestDatabase db(tallyra::testing::Backend::Embedded,
                                              std::string("parada_") + GetParam().name);
            tallyra::testing::createProductSchema(db);
            QFile ini(dir.filePath(QStringLiteral("ServerTallyra.ini")));
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
            ini.write(
                "[Banco de Dados]\nDriverID=FB\nDatabase=" + QByteArray::fromStdString(db.path()) +
                "\nUser_Name=SYSDBA\nPassword=embedded\n[Servico]\nUser_Name=" + kUser +
                "\nPassword=" +
                QByteArray::fromStdString(tallyra::service::PasswordHash::make(kPassword, 1000)) +
                "\nPort=" + QByteArray::number(port) + "\n");
            ini.close();

            QProcess server;
            server.setWorkingDirectory(dir.path());
            server.setProcessChannelMode(QProcess::MergedChannels);
            server.start(QStringLiteral(TALLYRA_SERVER_BINARY), GetParam().arguments);
            ASSERT_TRUE(server.waitForStarted(10000));
            ASSERT_TRUE(QTest::qWaitFor([&] { return !listingStatus(port).isEmpty(); }, 20000))
                << server.readAll().toStdString();
            EXPECT_EQ(listingStatus(port), QByteArray("HTTP/1.1 200 OK"));

            ::kill(static_cast<pid_t>(server.processId()), signal);
            ASSERT_TRUE(server.waitForFinished(20000)) << server.readAll().toStdString();
            EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(server.exitCode(), 0) << server.readAll().toStdString();
            EXPECT_TRUE(listingStatus(port).isEmpty()); // the port is closed
        }
    }
}

// A password typed at a terminal is not shown on it.
TEST(HashPassword, DoesNotEchoOnATerminal) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string terminal = ::ptsname(master);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setsid();
        const int slave = ::open(terminal.c_str(), O_RDWR);
        ::dup2(slave, 0);
        ::dup2(slave, 1);
        ::dup2(slave, 2);
        ::execl(TALLYRA_SERVER_BINARY, "ServerTallyra", "--hash-password", nullptr);
        ::_exit(127);
    }
    // Typed once the program waits for it, as a person would.
    std::string shown;
    auto readFor = [&](int ms) {
        pollfd p{master, POLLIN, 0};
        char buffer[512];
        while (::poll(&p, 1, ms) > 0) {
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got <= 0)
                break;
            shown.append(buffer, static_cast<std::size_t>(got));
        }
    };
    readFor(500);
    const std::string typed = "segredo-da-loja\n";
    ASSERT_EQ(::write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    readFor(3000);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(master);

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
    EXPECT_EQ(shown.find("segredo-da-loja"), std::string::npos) << shown;
    const auto at = shown.find("pbkdf2-sha256$");
    ASSERT_NE(at, std::string::npos) << shown;
    std::string hash = shown.substr(at);
    hash = hash.substr(0, hash.find_first_of("\r\n"));
    EXPECT_TRUE(tallyra::service::PasswordHash::verify("segredo-da-loja", hash)) << hash;
}

INSTANTIATE_TEST_SUITE_P(Modes, StopRequestTest,
                         ::testing::Values(Mode{"Window", {}}, Mode{"Headless", {"--headless"}}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
#endif
