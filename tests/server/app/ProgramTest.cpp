// The real ServerTallyra as an administrator runs it: ended by a stop request from outside (a
// logout, a system shutdown, a kill), and asked for a password hash at a terminal.

#include "server/db/Connection.h"
#include "server/db/Query.h"
#include "server/db/Transaction.h"
#include "server/journal/Journal.h"
#include "server/service/PasswordHash.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDate>
#include <QProcess>
#include <QSslSocket>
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
                "\nPort=" + QByteArray::number(port) +
                "\nPortaSegura=" + QByteArray::number(freePort()) + "\n");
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

TEST(AddUser, PrintsTheLineForUsuariosAndRefusesNamesTheFileCannotHold) {
    QProcess add;
    add.start(QStringLiteral(TALLYRA_SERVER_BINARY), {"--add-user", "maria"});
    ASSERT_TRUE(add.waitForStarted(5000));
    add.write("flor-de-lis\n");
    add.closeWriteChannel();
    ASSERT_TRUE(add.waitForFinished(10000));
    EXPECT_EQ(add.exitCode(), 0);
    const std::string line = add.readAllStandardOutput().trimmed().toStdString();
    ASSERT_EQ(line.rfind("maria=", 0), 0u) << line;
    EXPECT_TRUE(tallyra::service::PasswordHash::verify("flor-de-lis", line.substr(6)));

    for (const char* bad : {"", "a=b", "a:b", "[x]", ";x"}) {
        QProcess refused;
        refused.start(QStringLiteral(TALLYRA_SERVER_BINARY), {"--add-user", bad});
        ASSERT_TRUE(refused.waitForStarted(5000));
        refused.closeWriteChannel();
        ASSERT_TRUE(refused.waitForFinished(10000));
        EXPECT_EQ(refused.exitCode(), 2) << bad;
        EXPECT_TRUE(refused.readAllStandardOutput().isEmpty()) << bad;
    }
}

// A booking the way a handheld sends it, from the loopback address; the status, 0 without one.
int book(int port, const std::string& body) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    if (!socket.waitForConnected(2000))
        return 0;
    socket.write("POST /AlterarQtde HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                 "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                 QByteArray::number(static_cast<int>(body.size())) + "\r\nAuthorization: Basic " +
                 (QByteArray(kUser) + ':' + kPassword).toBase64() + "\r\n\r\n" +
                 QByteArray::fromStdString(body));
    QByteArray reply;
    while (socket.waitForReadyRead(5000))
        reply += socket.readAll();
    return reply.startsWith("HTTP/1.1 ") ? reply.mid(9, 3).toInt() : 0;
}

// Killed at any moment, the server never leaves a booking without its journal row or a row
// without its booking, and a booking the handheld saw answered is journaled exactly once, even
// when the handheld sends it again after the restart.
TEST(Journal, BookingsSurviveTheServerBeingKilledAtAnyMoment) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    tallyra::testing::TestDatabase db(tallyra::testing::Backend::Embedded, "diario_kill");
    tallyra::testing::createProductSchema(db);
    constexpr int kProducts = 4;
    for (int code = 1; code <= kProducts; ++code)
        db.exec({"INSERT INTO PRODUTO (CODIGO, DESCRICAO, QTD_ATUAL) VALUES (" +
                 std::to_string(code) + ", 'P', 100)"});
    const int port = freePort();
    QFile ini(dir.filePath(QStringLiteral("ServerTallyra.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Banco de Dados]\nDriverID=FB\nDatabase=" + QByteArray::fromStdString(db.path()) +
              "\nUser_Name=SYSDBA\nPassword=embedded\n[Servico]\nUser_Name=" + kUser +
              "\nPassword=" +
              QByteArray::fromStdString(tallyra::service::PasswordHash::make(kPassword, 1000)) +
              "\nPort=" + QByteArray::number(port) +
              "\nPortaSegura=" + QByteArray::number(freePort()) + "\n");
    ini.close();

    std::mt19937 random(20261216);
    auto newId = [&] {
        char id[40];
        std::snprintf(id, sizeof id, "%08x-%04x-4%03x-8%03x-%012llx",
                      static_cast<unsigned>(random()), static_cast<unsigned>(random() & 0xFFFF),
                      static_cast<unsigned>(random() & 0xFFF),
                      static_cast<unsigned>(random() & 0xFFF),
                      (static_cast<unsigned long long>(random()) << 16) ^ random());
        return std::string(id);
    };
    std::vector<std::string> answered; // bodies the handheld saw answered 200
    std::mutex answeredLock;
    for (int round = 0; round < 4; ++round) {
        QProcess server;
        server.setWorkingDirectory(dir.path());
        server.start(QStringLiteral(TALLYRA_SERVER_BINARY), {"--headless"});
        ASSERT_TRUE(server.waitForStarted(10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !listingStatus(port).isEmpty(); }, 20000));
        // Answered bookings of the last round are sent again: nothing may change.
        for (const auto& body : answered)
            EXPECT_EQ(book(port, body), 200);

        std::atomic<bool> stop = false;
        std::vector<std::thread> handhelds;
        std::vector<std::vector<std::string>> bodies(3);
        for (int h = 0; h < 3; ++h) {
            for (int i = 0; i < 400; ++i)
                bodies[h].push_back(
                    "CODIGO=" + std::to_string(1 + random() % kProducts) +
                    "&QTDE=" + std::to_string(1 + random() % 3) + "&QTD_ATUAL=0&MOVIMENTO=" +
                    (random() % 2 ? "ENTRADA" : "SAIDA") + "&ID_OPERACAO=" + newId());
            handhelds.emplace_back([&, h] {
                for (const auto& body : bodies[h]) {
                    if (stop)
                        break;
                    if (book(port, body) == 200) {
                        std::lock_guard lock(answeredLock);
                        answered.push_back(body);
                    }
                }
            });
        }
        // Killed while bookings are being answered: once this round's first one is, a moment
        // later at random.
        const std::size_t answeredBefore = [&] {
            std::lock_guard lock(answeredLock);
            return answered.size();
        }();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                std::lock_guard lock(answeredLock);
                return answered.size() > answeredBefore;
            },
            60000));
        QTest::qWait(static_cast<int>(random() % 400));
        // A process that has already ended has no id: kill(0) would end this whole group.
        if (const qint64 pid = server.processId(); pid > 0)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        server.waitForFinished(10000);
        stop = true;
        for (auto& t : handhelds)
            t.join();
    }

    tallyra::db::Connection connection(db.params());
    tallyra::db::Query check(connection);
    check.addLine("SELECT P.CODIGO, P.QTD_ATUAL, (SELECT COALESCE(SUM(IIF(M.TIPO = 'ENTRADA', "
                  "M.VALOR, -M.VALOR)), 0) FROM TALLYRA_MOVIMENTO M WHERE M.CODIGO = "
                  "CAST(P.CODIGO AS VARCHAR(40))) FROM PRODUTO P ORDER BY P.CODIGO");
    check.open();
    int products = 0;
    while (check.next()) {
        ++products;
        EXPECT_DOUBLE_EQ(check.value(1).number, 100 + check.value(2).number)
            << "product " << check.value(0).integer;
    }
    EXPECT_EQ(products, kProducts);
    check.close();
    EXPECT_GT(answered.size(), 0u);
    for (const auto& body : answered) {
        const std::string id = body.substr(body.rfind('=') + 1);
        tallyra::db::Query once(connection);
        once.addLine("SELECT COUNT(*) FROM TALLYRA_MOVIMENTO WHERE ID_OPERACAO = :ID");
        once.setText("ID", id);
        once.open();
        ASSERT_TRUE(once.next());
        EXPECT_EQ(once.value(0).integer, 1) << id;
    }
    std::cout << "[ figures  ] " << answered.size() << " bookings answered across 4 kills\n";
}

// Fields of a ";" CSV line, with quoted fields as a spreadsheet reads them.
std::vector<std::string> csvFields(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"')
            fields.back() += line[++i];
        else if (c == '"')
            quoted = !quoted;
        else if (c == ';' && !quoted)
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

TEST(Journal, ExportedAsABrazilianSpreadsheetOpensIt) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    tallyra::testing::TestDatabase db(tallyra::testing::Backend::Embedded, "diario_csv");
    tallyra::testing::createProductSchema(db);
    {
        tallyra::db::Connection connection(db.params());
        tallyra::events::journal::ensure(connection);
        tallyra::db::Transaction tx(connection);
        tallyra::events::journal::record(
            connection, tx,
            {"Ana; \"Paula\"", "192.168.0.31", "000015", "SAIDA", 2.5, 10, 7.5, "", {}});
        tallyra::events::journal::record(connection, tx,
                                         {"maria",
                                          "192.168.0.32",
                                          "000016",
                                          "PRECO",
                                          13.9,
                                          12.5,
                                          13.9,
                                          "6f1c2a3e-9b7d-4c1e-8f00-123456789abc",
                                          {}});
        tx.commit();
    }
    QFile ini(dir.filePath(QStringLiteral("ServerTallyra.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Banco de Dados]\nDriverID=FB\nDatabase=" + QByteArray::fromStdString(db.path()) +
              "\nUser_Name=SYSDBA\nPassword=embedded\n");
    ini.close();

    auto exportCsv = [&](const QStringList& bounds) {
        QProcess journal;
        journal.setWorkingDirectory(dir.path());
        journal.start(QStringLiteral(TALLYRA_SERVER_BINARY), QStringList{"--journal"} + bounds);
        EXPECT_TRUE(journal.waitForFinished(20000));
        EXPECT_EQ(journal.exitCode(), 0) << journal.readAllStandardError().toStdString();
        return journal.readAllStandardOutput().toStdString();
    };
    const std::string today =
        QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")).toStdString();
    const std::string csv = exportCsv({"--de", QString::fromStdString(today)});
    ASSERT_EQ(csv.rfind("\xEF\xBB\xBF", 0), 0u) << "UTF-8 with a byte-order mark";
    std::vector<std::vector<std::string>> rows;
    for (std::size_t at = 3; at < csv.size();) {
        const std::size_t end = csv.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << "lines end with CR LF";
        rows.push_back(csvFields(csv.substr(at, end - at)));
        at = end + 2;
    }
    ASSERT_EQ(rows.size(), 3u) << csv;
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Data e hora", "Usuário", "Cliente", "Código",
                                                 "Movimento", "Quantidade ou preço", "Antes",
                                                 "Depois", "ID da operação", "Recebido em"}));
    ASSERT_EQ(rows[1].size(), 10u);
    ASSERT_EQ(rows[2].size(), 10u);
    // Changes whose handheld did not say when it made them: made when received.
    EXPECT_EQ(rows[1][9], rows[1][0]);
    EXPECT_EQ(rows[2][9], rows[2][0]);
    EXPECT_EQ(rows[1][0].substr(0, 10), today);
    EXPECT_EQ(rows[1][1], "Ana; \"Paula\"");
    EXPECT_EQ(
        (std::vector<std::string>(rows[1].begin() + 2, rows[1].end() - 1)),
        (std::vector<std::string>{"192.168.0.31", "000015", "SAIDA", "2,5", "10", "7,5", ""}));
    EXPECT_EQ((std::vector<std::string>(rows[2].begin() + 1, rows[2].end() - 1)),
              (std::vector<std::string>{"maria", "192.168.0.32", "000016", "PRECO", "13,9", "12,5",
                                        "13,9", "6f1c2a3e-9b7d-4c1e-8f00-123456789abc"}));

    // Bounds are whole days, both included.
    EXPECT_EQ(
        exportCsv({"--de", QString::fromStdString(today), "--ate", QString::fromStdString(today)}),
        csv);
    const std::string none = exportCsv({"--ate", "01/01/2000"});
    EXPECT_EQ(std::count(none.begin(), none.end(), '\n'), 1) << none;
}

// A service holding the database through the embedded engine (here: this test) keeps every
// other process out of the file; the journal's export says so in words an administrator can
// act on, not with the engine's lock error.
TEST(Journal, OnADatabaseHeldByAServiceSaysWhatToDo) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    tallyra::testing::TestDatabase db(tallyra::testing::Backend::Embedded, "diario_em_uso");
    tallyra::testing::createProductSchema(db);
    QFile ini(dir.filePath(QStringLiteral("ServerTallyra.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Banco de Dados]\nDriverID=FB\nDatabase=" + QByteArray::fromStdString(db.path()) +
              "\nUser_Name=SYSDBA\nPassword=embedded\n");
    ini.close();

    tallyra::db::Connection holder(db.params());
    holder.open();
    QProcess journal;
    journal.setWorkingDirectory(dir.path());
    journal.start(QStringLiteral(TALLYRA_SERVER_BINARY), {"--journal"});
    ASSERT_TRUE(journal.waitForFinished(20000));
    EXPECT_EQ(journal.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(journal.exitCode(), 1);
    EXPECT_TRUE(journal.readAllStandardOutput().isEmpty());
    const std::string said = journal.readAllStandardError().toStdString();
    EXPECT_EQ(said, "O banco de dados " + db.path() +
                        " está em uso por outro programa (o serviço do ServerTallyra?). Pare o "
                        "serviço ou use um servidor Firebird para os dois (Database=localhost:" +
                        db.path() +
                        " em [Banco de Dados] do ServerTallyra.ini) e tente de novo.\n");
}

// A second service started on a database a first one holds through the embedded engine: it
// says so in the same words, and serves once the first has stopped.
TEST(Headless, OnADatabaseAnotherServiceHoldsSaysWhatToDoAndServesOnceItStops) {
    tallyra::testing::TestDatabase db(tallyra::testing::Backend::Embedded, "servico_em_uso");
    tallyra::testing::createProductSchema(db);
    QTemporaryDir dirs[2];
    QProcess services[2];
    int ports[2] = {};
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(dirs[i].isValid());
        ports[i] = freePort();
        QFile ini(dirs[i].filePath(QStringLiteral("ServerTallyra.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(
            "[Banco de Dados]\nDriverID=FB\nDatabase=" + QByteArray::fromStdString(db.path()) +
            "\nUser_Name=SYSDBA\nPassword=embedded\n[Servico]\nUser_Name=" + kUser + "\nPassword=" +
            QByteArray::fromStdString(tallyra::service::PasswordHash::make(kPassword, 1000)) +
            "\nPort=" + QByteArray::number(ports[i]) +
            "\nPortaSegura=" + QByteArray::number(freePort()) + "\n");
        ini.close();
        services[i].setWorkingDirectory(dirs[i].path());
    }
    services[0].start(QStringLiteral(TALLYRA_SERVER_BINARY), {"--headless"});
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return listingStatus(ports[0]) == "HTTP/1.1 200 OK"; }, 20000));

    services[1].start(QStringLiteral(TALLYRA_SERVER_BINARY), {"--headless"});
    QByteArray said;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            said += services[1].readAllStandardOutput();
            return said.contains("Serviço ativo");
        },
        20000))
        << said.toStdString();
    const std::string warning = "Aviso: O banco de dados " + db.path() +
                                " está em uso por outro programa (o serviço do ServerTallyra?).";
    EXPECT_NE(said.toStdString().find(warning), std::string::npos) << said.toStdString();

    services[0].terminate();
    ASSERT_TRUE(services[0].waitForFinished(20000));
    EXPECT_EQ(listingStatus(ports[1]), "HTTP/1.1 200 OK");
    services[1].terminate();
    EXPECT_TRUE(services[1].waitForFinished(20000));
}

// A first-page listing over TLS, whatever certificate answers; the status line, empty while
// nothing answers, and in `certificateDigest` the SHA-256 a handheld pins for what answered:
// the authority presented last, after the service's certificate.
QByteArray secureListingStatus(int port, QByteArray* certificateDigest = nullptr) {
    QSslSocket socket;
    socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
    if (!socket.waitForEncrypted(5000))
        return {};
    if (certificateDigest)
        *certificateDigest = socket.peerCertificateChain()
                                 .last()
                                 .digest(QCryptographicHash::Sha256)
                                 .toHex()
                                 .toUpper();
    socket.write("POST /listarProduto HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                 "Content-Length: 0\r\nAuthorization: Basic " +
                 (QByteArray(kUser) + ':' + kPassword).toBase64() + "\r\n\r\n");
    QByteArray reply;
    while (socket.waitForReadyRead(5000))
        reply += socket.readAll();
    return reply.left(reply.indexOf("\r\n"));
}

// What `ServerTallyra ARGUMENTS` run in `dir` says: exit code, standard output, standard error.
struct Said {
    int exitCode = -1;
    QByteArray out, err;
};
Said runIn(const QString& dir, const QStringList& arguments) {
    QProcess program;
    program.setWorkingDirectory(dir);
    program.start(QStringLiteral(TALLYRA_SERVER_BINARY), arguments);
    program.waitForFinished(20000);
    return {program.exitCode(), program.readAllStandardOutput(), program.readAllStandardError()};
}

// The service as installed: its first start makes the certificate, which it then keeps; the
// log, --fingerprint and the certificate a client receives agree; SomenteSeguro=1 leaves only
// HTTPS open.
TEST(SecureService, KeepsItsCertificateAndServesOnlyHttpsWhenAsked) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    tallyra::testing::TestDatabase db(tallyra::testing::Backend::Embedded, "servico_seguro");
    tallyra::testing::createProductSchema(db);
    const int port = freePort();
    const int securePort = freePort();
    auto writeIni = [&](const QByteArray& extra) {
        QFile ini(dir.filePath(QStringLiteral("ServerTallyra.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(
            "[Banco de Dados]\nDriverID=FB\nDatabase=" + QByteArray::fromStdString(db.path()) +
            "\nUser_Name=SYSDBA\nPassword=embedded\n[Servico]\nUser_Name=" + kUser + "\nPassword=" +
            QByteArray::fromStdString(tallyra::service::PasswordHash::make(kPassword, 1000)) +
            "\nPort=" + QByteArray::number(port) +
            "\nPortaSegura=" + QByteArray::number(securePort) + "\n" + extra);
    };
    writeIni({});

    // Before the first start there is nothing to show, and nothing is made.
    const Said early = runIn(dir.path(), {"--fingerprint"});
    EXPECT_EQ(early.exitCode, 1);
    EXPECT_TRUE(early.out.isEmpty());
    EXPECT_TRUE(early.err.startsWith("Ainda não há certificado em ")) << early.err.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("ServerTallyra.crt"))));

    QByteArray fingerprintLine;
    for (const bool onlySecure : {false, true}) {
        SCOPED_TRACE(onlySecure ? "SomenteSeguro=1" : "both");
        if (onlySecure)
            writeIni("SomenteSeguro=1\n");
        QProcess server;
        server.setWorkingDirectory(dir.path());
        server.setProcessChannelMode(QProcess::MergedChannels);
        server.start(QStringLiteral(TALLYRA_SERVER_BINARY), {"--headless"});
        ASSERT_TRUE(server.waitForStarted(10000));
        QByteArray log;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                log += server.readAll();
                return log.contains("Serviço ativo");
            },
            20000))
            << log.toStdString();
        const QByteArray https = "https://0.0.0.0:" + QByteArray::number(securePort);
        const QByteArray http = "http://0.0.0.0:" + QByteArray::number(port);
        EXPECT_TRUE(log.contains(onlySecure ? "Serviço ativo em " + https + " (Ctrl+C"
                                            : "Serviço ativo em " + http + " e " + https))
            << log.toStdString();

        // The log's line, --fingerprint's line and the certificate a client gets are one.
        const qsizetype at = log.indexOf("Impressão digital: ");
        ASSERT_GE(at, 0) << log.toStdString();
        const QByteArray line = log.mid(at, log.indexOf('\n', at) - at);
        const Said said = runIn(dir.path(), {"--fingerprint"});
        EXPECT_EQ(said.exitCode, 0) << said.err.toStdString();
        EXPECT_EQ(said.out, line + "\n");
        QByteArray digest;
        EXPECT_EQ(secureListingStatus(securePort, &digest), QByteArray("HTTP/1.1 200 OK"));
        EXPECT_EQ(
            QByteArray(line).remove(0, QByteArray("Impressão digital: ").size()).replace(" ", ""),
            digest);
        // Kept from one start to the next.
        if (!fingerprintLine.isEmpty()) {
            EXPECT_EQ(line, fingerprintLine);
        }
        fingerprintLine = line;

        if (onlySecure) {
            EXPECT_TRUE(listingStatus(port).isEmpty()) << "plain HTTP is closed";
        } else {
            EXPECT_EQ(listingStatus(port), QByteArray("HTTP/1.1 200 OK"));
        }
        ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
        ASSERT_TRUE(server.waitForFinished(20000));
        EXPECT_EQ(server.exitCode(), 0);
    }
    EXPECT_EQ(QFile::permissions(dir.filePath(QStringLiteral("ServerTallyra.key"))),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

INSTANTIATE_TEST_SUITE_P(Modes, StopRequestTest,
                         ::testing::Values(Mode{"Window", {}}, Mode{"Headless", {"--headless"}}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
#endif
