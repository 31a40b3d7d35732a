// The stock count with the real ServerTallyra: managed from the command line against a headless
// service, and an apply killed half-way.

#include "server/contagem/ContagemStore.h"
#include "server/db/Connection.h"
#include "server/db/Query.h"
#include "server/journal/Journal.h"
#include "server/service/PasswordHash.h"
#include "server/service/TlsIdentity.h"
#include "tests/support/TestDatabase.h"
#include "tools/DemoDatabase.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <csignal>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

namespace {

using tallyra::service::PasswordHash;

// writeIni spells both user names out in the text of its sections and takes just the passwords
// from these constants, so renaming a user here means changing the ini lines there as well.
constexpr const char* kGerente = "maria";
constexpr const char* kGerenteSenha = "g3rente; forte";
constexpr const char* kAna = "ana";
constexpr const char* kAnaSenha = "senha da ana";

// Port 0 lets the system pick a free port, and serverPort reads back which one. The probe closes
// when it goes out of scope, which releases the port so that the service can bind it.
int freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A folder with ServerTallyra.ini for the database, a manager and a handheld user.
void writeIni(const QTemporaryDir& dir, const tallyra::testing::TestDatabase& db, int port) {
    // ASSERT_TRUE leaves just the function it stands in, so a failure here is recorded but the
    // calling test goes on. The file is flushed and closed when `ini` is destroyed at the end,
    // before a caller starts the service that reads it.
    QFile ini(dir.filePath(QStringLiteral("ServerTallyra.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Banco de Dados]\nDriverID=FB\nDatabase=" + QByteArray::fromStdString(db.path()) +
              "\nUser_Name=SYSDBA\nPassword=embedded\n[Servico]\nPort=" + QByteArray::number(port) +
              "\nPortaSegura=" + QByteArray::number(freePort()) + "\n[Usuarios]\nana=" +
              QByteArray::fromStdString(PasswordHash::make(kAnaSenha, 1000)) +
              "\n[Gerentes]\nmaria=" +
              QByteArray::fromStdString(PasswordHash::make(kGerenteSenha, 1000)) + "\n");
}

// Starts the headless service in `dir` and waits until it answers.
void startService(QProcess& server, const QTemporaryDir& dir, int port) {
    // The binary is told no path on its command line; the working directory is what leads it to
    // the ini written in `dir`. Both channels are merged so that the failure message below shows
    // normal and error output together.
    server.setWorkingDirectory(dir.path());
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(QStringLiteral(TALLYRA_SERVER_BINARY), {"--headless"});
    ASSERT_TRUE(server.waitForStarted(10000));
    httplib::Client c("127.0.0.1", port);
    c.set_basic_auth(kAna, kAnaSenha);
    // qWaitFor keeps the Qt event loop running between tries. Asking for a 200 as a signed-in user
    // proves more than a listening socket: the users of the ini must have been loaded too. Each
    // failed try simply returns false until the 20 seconds are over.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto res = c.Post("/contagemAberta", httplib::Params{});
            return res && res->status == 200;
        },
        20000))
        << server.readAll().toStdString();
}

// contagem fills this by position (exit code, standard output, standard error), so the order of
// the members matters.
struct CliRun {
    int status = -1;
    std::string out, err;
};

// ServerTallyra --contagem ... in `dir`, the password in TALLYRA_SENHA unless `input` is given.
CliRun contagem(const QTemporaryDir& dir, const QStringList& arguments, const char* senha,
                const QByteArray& input = {}) {
    QProcess cli;
    cli.setWorkingDirectory(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // An inherited TALLYRA_SENHA is removed first. Otherwise a value set on the developer's
    // machine would answer for the runs with a null `senha`, and the password on standard input
    // would go untested.
    env.remove(QStringLiteral("TALLYRA_SENHA"));
    if (senha)
        env.insert(QStringLiteral("TALLYRA_SENHA"), QString::fromUtf8(senha));
    cli.setProcessEnvironment(env);
    cli.start(QStringLiteral(TALLYRA_SERVER_BINARY), QStringList{"--contagem"} + arguments);
    EXPECT_TRUE(cli.waitForStarted(5000));
    // Closing the channel gives the command an end of input after `input`, or at once when it is
    // empty, so a prompt cannot wait forever. It also means that standard input is a pipe and no
    // terminal, on which the refused apply below relies.
    cli.write(input);
    cli.closeWriteChannel();
    // The checks here are EXPECT because gtest's ASSERT macros can't be used in a function that
    // returns a value. The two channels stay separate, unlike in startService, so the tests can
    // compare each text exactly.
    EXPECT_TRUE(cli.waitForFinished(60000));
    return {cli.exitCode(), cli.readAllStandardOutput().toStdString(),
            cli.readAllStandardError().toStdString()};
}

// One run of steps that build on each other: no service yet, a count opened, an entry, its status
// and report, refusals, an apply held back and then done, and a second count cancelled. The ids,
// sums and messages expected later depend on the earlier steps, so they can't be reordered.
TEST(ContagemCommandLine, AHeadlessServiceIsManagedFromTheConsole) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    tallyra::testing::TestDatabase db(tallyra::testing::Backend::Embedded, "contagem_cli");
    tallyra::testing::createProductSchema(db);
    // The figures below come from these rows: product 15 has stock 10 at a cost of 8, product 16
    // has stock 5 at a cost of 2.
    db.exec({"INSERT INTO PRODUTO (CODIGO, DESCRICAO, PR_CUSTO, QTD_ATUAL) VALUES (15, 'CAFÉ', "
             "8, 10)",
             "INSERT INTO PRODUTO (CODIGO, DESCRICAO, PR_CUSTO, QTD_ATUAL) VALUES (16, 'AÇÚCAR', "
             "2, 5)"});
    const int port = freePort();
    writeIni(dir, db, port);

    const QStringList situacao = {"situacao", "--usuario", kGerente};
    // Nothing listens on the port yet. Exit status 1 stands for a request that failed or was
    // refused, while the wrong command lines further down end with 2.
    CliRun r = contagem(dir, situacao, kGerenteSenha);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Não foi possível falar com o serviço em 127.0.0.1:" + std::to_string(port) +
                         " (ele está rodando?).\n");

    QProcess server;
    startService(server, dir, port);
    r = contagem(dir, {"abrir", "Balanço de março", "--cega", "--usuario", kGerente},
                 kGerenteSenha);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Contagem 1 aberta: Balanço de março (cega)\n");

    httplib::Client handheld("127.0.0.1", port);
    handheld.set_basic_auth(kAna, kAnaSenha);
    auto counted =
        handheld.Post("/RegistrarContagem",
                      httplib::Params{{"CODIGO", "15"},
                                      {"QTDE", "7"},
                                      {"LOCAL", "Gôndola 2"},
                                      {"ID_OPERACAO", "00000000-0000-4000-8000-000000000001"}});
    ASSERT_TRUE(counted);
    EXPECT_EQ(counted->status, 200) << counted->body;

    // The password typed on standard input works the same.
    r = contagem(dir, situacao, nullptr, QByteArray(kGerenteSenha) + "\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find(kGerenteSenha), std::string::npos) << "the password is never shown";
    // The output is cut at each newline. A final newline adds no empty line, because `at` then
    // equals the size and the loop ends; a last line without one is taken whole, since substr
    // clamps its length.
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < r.out.size();) {
        const std::size_t end = r.out.find('\n', at);
        lines.push_back(r.out.substr(at, end - at));
        at = end == std::string::npos ? r.out.size() : end + 1;
    }
    // This has to be an ASSERT: the checks below index the first two lines and build a range from
    // the third.
    ASSERT_EQ(lines.size(), 8u) << r.out;
    EXPECT_EQ(lines[0], "Contagem 1: Balanço de março (aberta, cega)");
    EXPECT_TRUE(std::regex_match(
        lines[1], std::regex("Aberta em \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d por maria")))
        << lines[1];
    // 7 counted against 10 expected is -3, which at a cost of 8 gives -24, all of it shortage.
    // Product 16 has no entry, hence 1 of 2 products.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()),
              (std::vector<std::string>{
                  "Produtos contados: 1 de 2", "Leituras: 1 (1 contadores)",
                  "Produtos com diferença: 1", "Movimentados depois da primeira leitura: 0",
                  "Valor das diferenças a custo: -24,00 (sobra 0,00, falta 24,00)",
                  "Códigos não cadastrados: 0"}));

    // With --nao-contados the report adds product 16, with its expected stock and cost but with
    // the counted, difference and movement cells empty. The text begins with a UTF-8 byte order
    // mark and its rows end in CRLF.
    r = contagem(dir, {"relatorio", "--nao-contados", "--usuario", kGerente}, kGerenteSenha);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\xEF\xBB\xBF"
                     "CODIGO;DESCRICAO;ESPERADO;CONTADO;DIFERENCA;PRECO_CUSTO;VALOR_DIFERENCA;"
                     "CONTADO_POR;LOCAIS;MOVIMENTADO\r\n"
                     "15;CAFÉ;10;7;-3;8;-24;ana (7);Gôndola 2;NÃO\r\n"
                     "16;AÇÚCAR;5;;;2;;;;\r\n");

    // Refusals: a handheld user, a wrong password, a wrong command line.
    r = contagem(dir, {"aplicar", "--usuario", kAna}, kAnaSenha);
    // Ana's password is right here, so what is refused is her role; the wrong password of the next
    // run gives another text.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Operação permitida somente a gerentes.\n");
    r = contagem(dir, situacao, "errada");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Usuário ou senha recusados pelo serviço.\n");
    // In order: no user, an opening without a name, an unknown verb, and an option that does not
    // belong to the verb.
    for (const QStringList& wrong :
         {QStringList{"situacao"}, QStringList{"abrir", "--usuario", kGerente},
          QStringList{"fechar", "--usuario", kGerente},
          QStringList{"situacao", "--cega", "--usuario", kGerente}})
        EXPECT_EQ(contagem(dir, wrong, kGerenteSenha).status, 2) << wrong.join(' ').toStdString();

    // Ana's handheld has not been heard from since her latest entry: it may hold more, made
    // without network. Without a terminal to ask on, nothing is applied.
    auto again =
        handheld.Post("/RegistrarContagem",
                      httplib::Params{{"CODIGO", "15"},
                                      {"QTDE", "0"},
                                      {"LOCAL", "Gôndola 2"},
                                      {"ID_OPERACAO", "00000000-0000-4000-8000-000000000002"}});
    // The quantity 0 leaves the sum of product 15 at 7, yet it is a newer entry than the request
    // the command made as ana above. That makes her handheld silent again without changing the
    // figures of the apply.
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200) << again->body;
    const QStringList aplicar = {"aplicar", "--zerar-nao-contados", "--usuario", kGerente};
    r = contagem(dir, aplicar, kGerenteSenha);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(std::regex_search(
        r.err, std::regex("^Coletores sem notícias desde a última leitura: ana \\(última leitura "
                          "recebida em \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d\\)\\.\n")))
        << r.err;
    EXPECT_NE(r.err.find("Nada foi aplicado. Aplique quando eles voltarem à rede, ou repita com "
                         "--sem-aguardar para aplicar assim mesmo.\n"),
              std::string::npos)
        << r.err;
    // Any request of her handheld after it says its queue has gone.
    auto heard = handheld.Post("/listarContagem", httplib::Params{{"pagina", "1"}});
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->status, 200);

    // The same command line that was refused now goes through; the request in between made the
    // difference. Product 15 goes from 10 to 7 and product 16, never counted, from 5 to 0. The
    // shortage of 24,00 is that of product 15 alone: the zeroed stock, 5 at a cost of 2, is not in
    // it.
    r = contagem(dir, aplicar, kGerenteSenha);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Contagem 1 aplicada: 1 produtos alterados, 0 confirmados, 1 zerados; a "
                     "custo, sobra 0,00 e falta 24,00.\n");
    r = contagem(dir, {"cancelar", "--usuario", kGerente}, kGerenteSenha);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Nenhuma contagem aberta.\n");
    r = contagem(dir, {"abrir", "Outra", "--usuario", kGerente}, kGerenteSenha);
    EXPECT_EQ(r.out, "Contagem 2 aberta: Outra\n");
    r = contagem(dir, {"cancelar", "--usuario", kGerente}, kGerenteSenha);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Contagem 2 cancelada.\n");

    // The service has to end before this process opens the same embedded database to read the
    // stocks.
    server.terminate();
    ASSERT_TRUE(server.waitForFinished(20000));
    tallyra::db::Connection check(db.params());
    tallyra::db::Query q(check);
    q.addLine("SELECT CODIGO, QTD_ATUAL FROM PRODUTO ORDER BY CODIGO");
    q.open();
    std::map<std::int64_t, double> stocks;
    while (q.next())
        stocks[q.value(0).integer] = q.value(1).number;
    EXPECT_EQ(stocks, (std::map<std::int64_t, double>{{15, 7}, {16, 0}}));
}

// With plain HTTP closed (SomenteSeguro=1) the command reaches the service over HTTPS on its
// secure port, and trusts exactly the certificate file of the service's ini: with another
// certificate in that file, nothing is sent.
TEST(ContagemCommandLine, AServiceOnlyOverHttpsIsManagedWithItsCertificatePinned) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    tallyra::testing::TestDatabase db(tallyra::testing::Backend::Embedded, "contagem_cli_https");
    tallyra::testing::createProductSchema(db);
    db.exec({"INSERT INTO PRODUTO (CODIGO, DESCRICAO, PR_CUSTO, QTD_ATUAL) VALUES (15, 'CAFÉ', "
             "8, 10)"});
    // The ini names both ports, so that the test can show that the plain one answers nothing while
    // the secure one does. The shared helpers don't fit here: writeIni leaves plain HTTP open, and
    // startService waits for an answer on it as ana, who is not in this ini.
    const int port = freePort();
    const int securePort = freePort();
    {
        QFile ini(dir.filePath(QStringLiteral("ServerTallyra.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(
            "[Banco de Dados]\nDriverID=FB\nDatabase=" + QByteArray::fromStdString(db.path()) +
            "\nUser_Name=SYSDBA\nPassword=embedded\n[Servico]\nPort=" + QByteArray::number(port) +
            "\nPortaSegura=" + QByteArray::number(securePort) +
            "\nSomenteSeguro=1\n[Gerentes]\nmaria=" +
            QByteArray::fromStdString(PasswordHash::make(kGerenteSenha, 1000)) + "\n");
    }
    const std::string certificate = dir.filePath(QStringLiteral("ServerTallyra.crt")).toStdString();

    QProcess server;
    server.setWorkingDirectory(dir.path());
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(QStringLiteral(TALLYRA_SERVER_BINARY), {"--headless"});
    ASSERT_TRUE(server.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The certificate file appears after the service has started, and the client below
            // needs it as its root of trust, so a try without the file counts as not ready. A 200
            // then proves that the service presents the certificate in that file.
            if (!std::filesystem::exists(certificate))
                return false;
            httplib::Client c("https://127.0.0.1:" + std::to_string(securePort));
            c.set_ca_cert_path(certificate);
            c.enable_server_certificate_verification(true);
            c.set_basic_auth(kGerente, kGerenteSenha);
            auto res = c.Post("/contagemAberta", httplib::Params{});
            return res && res->status == 200;
        },
        20000))
        << server.readAll().toStdString();
    httplib::Client plain("127.0.0.1", port);
    plain.set_connection_timeout(2);
    EXPECT_FALSE(plain.Post("/contagemAberta", httplib::Params{})) << "plain HTTP is closed";

    CliRun r = contagem(dir, {"abrir", "Inventário", "--usuario", kGerente}, kGerenteSenha);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Contagem 1 aberta: Inventário\n");

    // Another certificate where the service's own should be: the command refuses before it
    // sends anything, so the session stays open.
    const QString other = dir.filePath(QStringLiteral("outra"));
    tallyra::service::TlsIdentity::create("outra-maquina", {"127.0.0.1"})
        .save((other + ".crt").toStdString(), (other + ".key").toStdString());
    // The service's own certificate is set aside and put back after the refusal. The running
    // service goes on presenting it throughout, so the swap changes just what the command expects
    // to see.
    const std::string own = certificate + ".proprio";
    std::filesystem::copy_file(certificate, own);
    std::filesystem::copy_file((other + ".crt").toStdString(), certificate,
                               std::filesystem::copy_options::overwrite_existing);
    r = contagem(dir, {"cancelar", "--usuario", kGerente}, kGerenteSenha);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("não apresentou o certificado de"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nada foi enviado"), std::string::npos) << r.err;
    std::filesystem::copy_file(own, certificate, std::filesystem::copy_options::overwrite_existing);

    r = contagem(dir, {"situacao", "--usuario", kGerente}, kGerenteSenha);
    EXPECT_EQ(r.status, 0) << r.err;
    // rfind with position 0 matches at the start of the text only, so this is a prefix test.
    // Finding count 1 still open shows that the refused cancel did not reach the service.
    EXPECT_EQ(r.out.rfind("Contagem 1: Inventário (aberta)\n", 0), 0u) << r.out;
    r = contagem(dir, {"cancelar", "--usuario", kGerente}, kGerenteSenha);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Contagem 1 cancelada.\n");

    server.terminate();
    ASSERT_TRUE(server.waitForFinished(20000));
}

// Adding a user needs neither a service nor a database. The password is read from standard input,
// the finished ini line goes to standard output and the hint about its section to standard error,
// so the line can be taken from the output as it is.
TEST(ContagemCommandLine, AddUserPrintsAManagersLine) {
    QProcess add;
    add.start(QStringLiteral(TALLYRA_SERVER_BINARY), {"--add-user", "maria", "--gerente"});
    ASSERT_TRUE(add.waitForStarted(5000));
    add.write("flor-de-lis\n");
    add.closeWriteChannel();
    ASSERT_TRUE(add.waitForFinished(10000));
    EXPECT_EQ(add.exitCode(), 0);
    const std::string line = add.readAllStandardOutput().trimmed().toStdString();
    ASSERT_EQ(line.rfind("maria=", 0), 0u) << line;
    // The first 6 characters are "maria="; the rest must verify against the password typed.
    EXPECT_TRUE(PasswordHash::verify("flor-de-lis", line.substr(6)));
    EXPECT_NE(add.readAllStandardError().toStdString().find("[Gerentes]"), std::string::npos);
}

// Killed while applying, the service leaves every counted product with its old stock or every
// one with its new stock, with the journal rows and the session's state to match; applying
// again afterwards gives the right result.
TEST(ContagemApply, KilledHalfWayIsAllOrNothingAndCanBeAppliedAgain) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    tallyra::testing::TestDatabase db(tallyra::testing::Backend::Embedded, "contagem_kill");
    // A catalogue of this size makes the apply last long enough for a kill to land inside it.
    constexpr int kProducts = 20000;
    {
        tallyra::db::Connection connection(db.params());
        tallyra::demo::createSchema(connection);
        tallyra::demo::populate(connection, kProducts, 7);
        tallyra::demo::createIndexes(connection);
        tallyra::events::journal::ensure(connection);
        tallyra::events::ContagemStore::ensure(connection);
        tallyra::events::ContagemStore(connection).abrir("Geral", false, kGerente);
        // Every product counted once, its stock frozen a little above the stock now, as if
        // some were sold since: the apply must give what was counted less what was sold.
        tallyra::db::Query frozen(connection);
        // For product 5 with stock s this freezes s + 2 and the entry below counts 5, so the apply
        // must give s + (5 - (s + 2)) = 3. The row with code 0 is left out here, in the entries
        // and in stocks().
        frozen.addLine("INSERT INTO TALLYRA_CONTAGEM_PRODUTO (ID_CONTAGEM, CODIGO, ESPERADO) "
                       "SELECT 1, CODIGO, COALESCE(QTD_ATUAL, 0) + MOD(CODIGO, 3) FROM PRODUTO "
                       "WHERE CODIGO > 0");
        frozen.execute();
        tallyra::db::Query entries(connection);
        // LPAD turns the code into a 36 character operation id, different for each product.
        entries.addLine("INSERT INTO TALLYRA_CONTAGEM_ITEM (ID_CONTAGEM, CODIGO, QTDE, LOCAL, "
                        "USUARIO, CLIENTE, ID_OPERACAO) SELECT 1, CODIGO, MOD(CODIGO, 7), '', "
                        "'ana', '127.0.0.1', LPAD(CODIGO, 36, '0') FROM PRODUTO WHERE CODIGO > 0");
        entries.execute();
    }
    // Each reading opens a connection of its own, because between readings the service is killed
    // and started again. The cast makes the column a double, which is the member read below.
    auto stocks = [&] {
        tallyra::db::Connection c(db.params());
        tallyra::db::Query q(c);
        q.addLine("SELECT CODIGO, CAST(COALESCE(QTD_ATUAL, 0) AS DOUBLE PRECISION) FROM PRODUTO "
                  "WHERE CODIGO > 0");
        q.open();
        std::map<std::int64_t, double> s;
        while (q.next())
            s[q.value(0).integer] = q.value(1).number;
        return s;
    };
    auto scalar = [&](const char* sql) {
        tallyra::db::Connection c(db.params());
        tallyra::db::Query q(c);
        q.addLine(sql);
        q.open();
        q.next();
        return q.value(0).integer;
    };
    const auto before = stocks();
    std::map<std::int64_t, double> after;
    // The old stock cancels out of stock + (counted - expected), so the result depends on the code
    // alone. It can be negative: product 7 counts 0 and had 1 sold, which gives -1.
    for (const auto& [code, stock] : before)
        after[code] = static_cast<double>(code % 7 - code % 3); // counted, less sold since
    const int port = freePort();
    writeIni(dir, db, port);

    // A status of 0 means that no reply came, as when the service is killed during the request.
    // SEM_AGUARDAR=1 keeps the question about silent handhelds from ending the apply before it
    // begins.
    auto apply = [&](int& status) {
        httplib::Client c("127.0.0.1", port);
        c.set_basic_auth(kGerente, kGerenteSenha);
        c.set_read_timeout(120);
        auto res = c.Post("/contagemAplicar", httplib::Params{{"ID", "1"}, {"SEM_AGUARDAR", "1"}});
        status = res ? res->status : 0;
    };
    // Each round kills the service a little later into the apply, until a kill lands inside
    // it: after the apply marked the session, before it finished. Which one it was is read
    // from the database afterwards, so how fast this machine is decides only how many rounds
    // it takes.
    int killedMidway = 0;
    int killedBefore = 0;
    bool applied = false;
    // The loop ends with the first kill inside the apply, with an apply that completed, or after
    // 40 rounds.
    for (int round = 0; round < 40 && !applied && killedMidway == 0; ++round) {
        QProcess server;
        startService(server, dir, port);
        int status = 0;
        std::thread applying(apply, std::ref(status));
        // The first round kills without waiting, and each kill that came too early adds 100 ms to
        // the next wait.
        QTest::qWait(100 * killedBefore);
        // A process that has already ended has no id: kill(0) would end this whole group.
        if (const qint64 pid = server.processId(); pid > 0)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        // The killed process must be gone before the database is read. Its closed connection also
        // ends the pending request, so the join does not wait for the 120 second read timeout, and
        // `status` outlives the thread that writes it.
        server.waitForFinished(10000);
        applying.join();

        const auto now = stocks();
        // A mix of old and new stocks equals neither map, so both flags would be false and the
        // check below fails.
        const bool old = now == before;
        applied = now == after;
        EXPECT_TRUE(old || applied) << "round " << round << ": a mix of old and new stocks";
        const std::int64_t rows =
            scalar("SELECT COUNT(*) FROM TALLYRA_MOVIMENTO WHERE ID_CONTAGEM = 1");
        EXPECT_EQ(rows, applied ? kProducts : 0) << "round " << round;
        // ABERTA stays 1 while a count is being applied and turns 0 with the finished apply, so a
        // kill inside the apply leaves one open count.
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM TALLYRA_CONTAGEM WHERE ABERTA = 1"),
                  applied ? 0 : 1);
        // An old stock with the mark present means that the mark was stored and the rest rolled
        // back: that is a kill inside the apply. An old stock without it means that the kill came
        // first.
        const bool marked =
            scalar("SELECT COUNT(*) FROM TALLYRA_CONTAGEM WHERE SITUACAO = 'APLICANDO'") == 1;
        if (old && marked)
            ++killedMidway;
        else if (old)
            ++killedBefore;
    }
    std::cout << "[ figures  ] apply killed mid-way in " << killedMidway
              << " round(s), before it in " << killedBefore << "\n";
    EXPECT_GT(killedMidway, 0) << "no kill landed inside the apply";

    // After a kill inside the apply the count is still marked APLICANDO; this run shows that a
    // restarted service takes it up from there.
    if (!applied) {
        QProcess server;
        startService(server, dir, port);
        int status = 0;
        apply(status);
        EXPECT_EQ(status, 200);
        server.terminate();
        server.waitForFinished(20000);
    }
    EXPECT_TRUE(stocks() == after);
    // One journal row for each product: the killed apply left none behind, and the second one did
    // not double them.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM TALLYRA_MOVIMENTO WHERE ID_CONTAGEM = 1"), kProducts);
}

} // namespace
#endif
