// The real ServerTallyra, with its window and without, ended by a stop request from outside as
// a logout, a system shutdown or an administrator would end it.

#include "server/service/PasswordHash.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <csignal>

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

INSTANTIATE_TEST_SUITE_P(Modes, StopRequestTest,
                         ::testing::Values(Mode{"Window", {}}, Mode{"Headless", {"--headless"}}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
#endif
