// The journal's routes of the console, called as the service host calls them, on a real
// database of each engine.
#include "server/console/MovimentacoesConsole.h"
#include "server/db/Transaction.h"
#include "server/journal/Journal.h"
#include "server/session/DatabaseSession.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

using tallyra::console::MovimentacoesConsole;
using tallyra::events::DatabaseSession;
using tallyra::events::JournalEntry;
using tallyra::service::BrowserReply;
using tallyra::service::BrowserRequest;
using tallyra::testing::Backend;
using tallyra::testing::TestDatabase;

class MovimentacoesConsoleTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        TALLYRA_REQUIRE_BACKEND(GetParam());
        db = std::make_unique<TestDatabase>(
            GetParam(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
        tallyra::testing::createProductSchema(*db);
        db->exec({"INSERT INTO PRODUTO (CODIGO, DESCRICAO, PR_VENDA, PR_CUSTO, QTD_ATUAL) VALUES "
                  "(15, 'CAFÉ TORRADO 500G', 12.50, 8.00, 10)",
                  "INSERT INTO PRODUTO (CODIGO, DESCRICAO, PR_VENDA, PR_CUSTO, QTD_ATUAL) VALUES "
                  "(17, 'FEIJÃO PRETO', 7.99, 5.10, 1.5)"});
        session = std::make_unique<DatabaseSession>();
        std::vector<std::pair<std::string, std::string>> params;
        for (const auto& [name, value] : db->params().items())
            params.emplace_back(name, value);
        session->connect(params);
        console = std::make_unique<MovimentacoesConsole>(*session);
        // Written in this order: ids 1 to 5. Codes as the handhelds send them (zero-padded).
        record({"joao", "192.168.0.21", "000015", "ENTRADA", 3, 10, 13, "", "", "", "",
                "2026-12-01 09:00:00"});
        record({"maria", "192.168.0.22", "000017", "SAIDA", 1.5, 3, 1.5, "", "", "", "",
                "2026-12-02 10:30:00"});
        record({"joao", "192.168.0.21", "000015", "PRECO", 12.5, 11.9, 12.5, "", "", "", "",
                "2026-12-03 11:00:00"});
        record({"joao", "192.168.0.21", "17", "ENTRADA", 2, 1.5, 3.5, "", "", "", "",
                "2026-12-03 18:59:59"});
        record({"carla", "192.168.0.10", "999999", "SAIDA", 1, 0, -1, "", "", "", "",
                "2026-12-04 08:00:00"});
    }

    void record(const JournalEntry& entry) {
        session->run([&](tallyra::db::Connection& connection) {
            tallyra::db::Transaction tx(connection);
            tallyra::events::journal::record(connection, tx, entry);
            tx.commit();
        });
    }

    static BrowserRequest get(const std::string& path,
                              std::map<std::string, std::string, std::less<>> fields) {
        BrowserRequest request;
        request.method = "GET";
        request.path = path;
        request.fields = std::move(fields);
        request.person = "carla";
        request.clientAddress = "127.0.0.1";
        return request;
    }

    // The ids of the rows listed, in order.
    static std::vector<int> ids(const BrowserReply& reply) {
        EXPECT_EQ(reply.status, 200) << reply.body;
        std::vector<int> found;
        static const std::regex id(R"re(\{"id": (\d+),)re");
        for (auto it = std::sregex_iterator(reply.body.begin(), reply.body.end(), id);
             it != std::sregex_iterator(); ++it)
            found.push_back(std::stoi((*it)[1]));
        return found;
    }

    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<DatabaseSession> session;
    std::unique_ptr<MovimentacoesConsole> console;
};

TEST_P(MovimentacoesConsoleTest, filtersNarrowTheJournalNewestFirst) {
    struct Case {
        std::map<std::string, std::string, std::less<>> fields;
        std::vector<int> ids;
    };
    const std::vector<Case> cases = {
        {{}, {5, 4, 3, 2, 1}},
        {{{"pessoa", "joao"}}, {4, 3, 1}},
        {{{"tipo", "ENTRADA"}}, {4, 1}},
        // A code matches whether it was sent zero-padded or not.
        {{{"produto", "15"}}, {3, 1}},
        {{{"produto", "000017"}}, {4, 2}},
        // Any other text is a part of the description, in any case.
        {{{"produto", "feijão"}}, {4, 2}},
        // Both days count whole, in either form.
        {{{"de", "2026-12-02"}, {"ate", "03/12/2026"}}, {4, 3, 2}},
        {{{"de", "2026-12-03"}, {"pessoa", "joao"}, {"tipo", "ENTRADA"}}, {4}},
        {{{"pessoa", "ninguem"}}, {}},
    };
    for (const Case& c : cases) {
        const BrowserReply reply = console->listar(get("/console/api/movimentacoes", c.fields));
        EXPECT_EQ(ids(reply), c.ids) << reply.body;
    }
}

TEST_P(MovimentacoesConsoleTest, aWindowAtATimeGoingBack) {
    BrowserReply reply = console->listar(get("/console/api/movimentacoes", {{"quantos", "2"}}));
    EXPECT_EQ(ids(reply), (std::vector<int>{5, 4}));
    EXPECT_NE(reply.body.find("\"mais\": true"), std::string::npos);
    reply = console->listar(get("/console/api/movimentacoes", {{"quantos", "2"}, {"antes", "4"}}));
    EXPECT_EQ(ids(reply), (std::vector<int>{3, 2}));
    reply = console->listar(get("/console/api/movimentacoes", {{"quantos", "2"}, {"antes", "2"}}));
    EXPECT_EQ(ids(reply), (std::vector<int>{1}));
    EXPECT_NE(reply.body.find("\"mais\": false"), std::string::npos);
    // The row carries the window's columns: numbers as numbers, the description read now.
    reply = console->listar(get("/console/api/movimentacoes", {{"antes", "3"}, {"quantos", "1"}}));
    EXPECT_NE(reply.body.find(R"("momento": "02/12/2026 10:30:00")"), std::string::npos);
    EXPECT_NE(
        reply.body.find(R"("pessoa": "maria", "coletor": "192.168.0.22", "codigo": "000017", )"
                        R"("descricao": "FEIJÃO PRETO", "tipo": "SAIDA", "valor": 1.5, )"
                        R"("antes": 3, "depois": 1.5})"),
        std::string::npos)
        << reply.body;
}

TEST_P(MovimentacoesConsoleTest, theCsvHoldsTheSameFilter) {
    const BrowserReply reply = console->csv(
        get("/console/api/movimentacoes.csv", {{"produto", "15"}, {"de", "2026-12-02"}}));
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.contentType, "text/csv; charset=utf-8");
    ASSERT_EQ(reply.headers.size(), 1u);
    EXPECT_EQ(reply.headers[0].first, "Content-Disposition");
    EXPECT_EQ(
        reply.body,
        "\xEF\xBB\xBF"
        "Data e hora;Usuário;Cliente;Código;Movimento;Quantidade ou preço;Antes;Depois;"
        "ID da operação;Recebido em\r\n" +
            std::string("03/12/2026 11:00:00;joao;192.168.0.21;000015;PRECO;12,5;11,9;12,5;;") +
            reply.body.substr(reply.body.rfind(';') + 1));
}

TEST_P(MovimentacoesConsoleTest, refusesWhatItCannotRead) {
    const std::vector<std::map<std::string, std::string, std::less<>>> bad = {
        {{"de", "2026-13-01"}},
        {{"ate", "31/02/2026"}},
        {{"de", "2026-12-05"}, {"ate", "2026-12-01"}},
        {{"tipo", "ENTRADA' OR 1=1 --"}},
        {{"pessoa", "a\nb"}},
        {{"quantos", "0"}}, // the window's fields: the list's only
        {{"quantos", "501"}},
        {{"antes", "-3"}},
    };
    for (std::size_t i = 0; i < bad.size(); ++i) {
        const auto& fields = bad[i];
        for (const bool asCsv : {false, true}) {
            if (asCsv && i >= 5)
                continue;
            const BrowserReply reply =
                asCsv ? console->csv(get("/console/api/movimentacoes.csv", fields))
                      : console->listar(get("/console/api/movimentacoes", fields));
            EXPECT_EQ(reply.status, 400) << fields.begin()->first << " " << reply.body;
            EXPECT_FALSE(reply.body.empty());
        }
    }
    // A quote in a text is a value like any other.
    EXPECT_EQ(ids(console->listar(get("/console/api/movimentacoes", {{"pessoa", "jo'ao"}}))),
              std::vector<int>{});
}

INSTANTIATE_TEST_SUITE_P(Engines, MovimentacoesConsoleTest,
                         ::testing::ValuesIn(tallyra::testing::allBackends()),
                         [](const auto& info) {
                             return std::string(tallyra::testing::backendName(info.param));
                         });

} // namespace
