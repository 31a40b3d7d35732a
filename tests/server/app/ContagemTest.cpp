// The stock count through the whole service on a real database: handhelds counting, managers
// opening, reviewing, applying and cancelling, over HTTP on loopback.

#include "tests/server/app/ServiceFixture.h"

#include "server/api/ErrorTable.h"
#include "server/contagem/ContagemStore.h"
#include "server/db/Connection.h"
#include "server/db/Query.h"
#include "server/service/ParamSet.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace tallyra::testing {
namespace {

using tallyra::service::PasswordHash;

constexpr const char* kAna = "ana";
constexpr const char* kBia = "bia";
constexpr const char* kGerente = "maria";

// A name other than ana and bia gets the manager's password. kUser has a password of its own,
// which as() chooses before it comes here.
std::string passwordOf(const std::string& user) {
    return user == kAna ? "senha da ana" : user == kBia ? "senha;da;bia" : "g3rente!";
}

// Polls until `done` holds; the limit only ends a wait that failed.
template <typename Done> bool waitUntil(Done done) {
    // The condition is asked once more at the end, so one that came true during the last sleep
    // still counts. It is called again and again from this thread while others work, so it should
    // be cheap and read shared state through atomics, as the callers do.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

// "00000000-0000-4000-8000-0000000000NN"
std::string uuid(int n) {
    // The text takes 36 characters and its terminator. The number is padded to 12 digits, so
    // uuid(77) ends in 000000000077 and numbers that differ give ids that differ.
    char id[40];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", n);
    return id;
}

// Runs the service with two counters, ana and bia, and one manager, maria. The helpers come in two
// kinds: as(), ok() and refused() go through HTTP like a handheld, while entriesKept(), scalar()
// and countJournalRows() look at what was stored. The tests compare the two views, so a reply that
// looks right can't hide a wrong row.
class ContagemTest : public ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so it is
        // asked for here. Without this the restart would run on a fixture that was never finished.
        if (IsSkipped() || HasFatalFailure())
            return;
        restartService(usersSection());
    }

    // The text of the service section comes directly before "[Usuarios]". One test inserts a
    // setting at that spot and another appends a second [Usuarios] section, so the order of the
    // sections matters to them.
    static std::string usersSection() {
        return serviceSection() + "[Usuarios]\nana=" + PasswordHash::make(passwordOf(kAna), 1000) +
               "\nbia=" + PasswordHash::make(passwordOf(kBia), 1000) +
               "\n[Gerentes]\nmaria=" + PasswordHash::make(passwordOf(kGerente), 1000) + "\n";
    }

    // A request of `user` (kUser: the service's own user).
    httplib::Result as(const std::string& user, const std::string& event,
                       const httplib::Params& fields) const {
        // Each call makes a client, and so a connection, of its own. A request that got no reply
        // gives an empty result, which ok() and refused() turn into "<no reply>" instead of
        // reading through it.
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(60);
        c.set_basic_auth(user, user == kUser ? kPassword : passwordOf(user));
        return c.Post("/" + event, fields);
    }
    // The body of a 200 reply.
    std::string ok(const std::string& user, const std::string& event,
                   const httplib::Params& fields) const {
        auto res = as(user, event, fields);
        if (!res)
            return "<no reply>";
        // Many callers drop the returned body, and for them this check of the status is the whole
        // test of the step.
        EXPECT_EQ(res->status, 200) << event << ": " << res->body;
        return res->body;
    }
    // Status and body of a refused request, "status body".
    std::string refused(const std::string& user, const std::string& event,
                        const httplib::Params& fields) const {
        auto res = as(user, event, fields);
        if (!res)
            return "<no reply>";
        // Every refusal that goes through here is also checked to be plain UTF-8 text. That the
        // status is an error is not checked by itself; it is part of the string the caller
        // expects, such as "409 Nenhuma contagem aberta.".
        EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain; charset=utf-8");
        return std::to_string(res->status) + " " + res->body;
    }

    // The quantity is text so that tests can send either decimal separator or something that is no
    // number. Params is a multimap: callers add ID_CONTAGEM or FEITO_EM with emplace, and a name
    // added twice would be sent twice.
    static httplib::Params entry(const std::string& field, const std::string& code,
                                 const std::string& qtde, const std::string& local, int id) {
        return {{field, code}, {"QTDE", qtde}, {"LOCAL", local}, {"ID_OPERACAO", uuid(id)}};
    }

    std::vector<std::string> countJournalRows() const {
        std::vector<std::string> rows;
        // Sales and purchases booked by the same test are journalled too; picking rows by their
        // movement field leaves the count's own.
        for (const auto& row : journalRows())
            if (row.find("|CONTAGEM|") != std::string::npos)
                rows.push_back(row);
        return rows;
    }

    // Every entry and unknown code kept, "count|code|quantity|undone", in the order made.
    std::vector<std::string> entriesKept() const {
        tallyra::db::Connection c(db->params());
        tallyra::db::Query q(c);
        // The code is cast to text because the table of unknown codes keeps what was read as text.
        // That table has no undone mark, so its rows get a constant 0. The fifth column serves the
        // sorting and is left out of the result.
        q.addLine("SELECT ID_CONTAGEM, CAST(CODIGO AS VARCHAR(60)), QTDE, DESFEITA, ID FROM "
                  "TALLYRA_CONTAGEM_ITEM UNION ALL SELECT ID_CONTAGEM, CODIGO, QTDE, 0, ID FROM "
                  "TALLYRA_CONTAGEM_DESCONHECIDO ORDER BY 5");
        q.open();
        std::vector<std::string> rows;
        while (q.next()) {
            std::ostringstream row;
            // An undone entry of 2 units of product 16 in count 3 reads "3|16|2|1".
            row << q.value(0).integer << '|' << q.value(1).text << '|' << q.value(2).number << '|'
                << q.value(3).integer;
            rows.push_back(row.str());
        }
        return rows;
    }

    // NULL becomes -1, which the tests of the made time use to say that none was kept. Whole
    // numbers and fractions arrive in different members of the value, so the kind of the column
    // decides which one is read.
    double scalar(const std::string& sql) const {
        tallyra::db::Connection c(db->params());
        tallyra::db::Query q(c);
        q.addLine(sql);
        q.open();
        EXPECT_TRUE(q.next());
        if (q.value(0).isNull)
            return -1;
        return q.columns()[0].kind == tallyra::db::ColumnKind::Integer
                   ? static_cast<double>(q.value(0).integer)
                   : q.value(0).number;
    }
};

// The figures all through this test come from four products: 15 with stock 10 and cost 8, 16 with
// stock -2 and no cost, 17 with stock 1.5 and cost 5.1, and 18 with stock 0 and cost 3. The steps
// build on each other, and so do the ids.
TEST_P(ContagemTest, ASessionFromOpeningToApply) {
    EXPECT_EQ(ok(kAna, "contagemAberta", {}), "{}");
    // A refusal for want of an open count does not use up the id: uuid(1) is accepted for another
    // entry below.
    EXPECT_EQ(refused(kAna, "RegistrarContagem", entry("CODIGO", "15", "1", "", 1)),
              "409 Nenhuma contagem aberta.");
    EXPECT_EQ(ok(kGerente, "contagemAbrir", {{"NOME", "Balanço de dezembro"}, {"CEGA", "0"}}),
              "{\"ID\": 1, \"NOME\": \"Balanço de dezembro\", \"CEGA\": false}");
    EXPECT_EQ(refused(kGerente, "contagemAbrir", {{"NOME", "Outra"}}),
              "409 Já há uma contagem aberta: Balanço de dezembro (1).");
    EXPECT_EQ(ok(kAna, "contagemAberta", {}),
              "{\"ID\": 1, \"NOME\": \"Balanço de dezembro\", \"CEGA\": false, \"GERENTE\": "
              "false}");
    // GERENTE depends on who asks, not on the count: the same question from ana answered false.
    EXPECT_EQ(ok(kGerente, "contagemAberta", {}),
              "{\"ID\": 1, \"NOME\": \"Balanço de dezembro\", \"CEGA\": false, \"GERENTE\": "
              "true}");

    // Two users count product 15 (stock 10), by barcode and by padded code.
    EXPECT_EQ(
        ok(kAna, "RegistrarContagem", entry("CODBARRA", "7891000100103", "4", "Corredor 3", 1)),
        "{\"CODIGO\": 15, \"DESCRICAO\": \"CAFÉ, 500G\", \"MEU\": 4, \"CONTADO\": 4, "
        "\"ESPERADO\": 10, \"JA_CONTADO_POR\": [], \"CONTADO_POR\": [{\"USUARIO\": \"ana\", "
        "\"QTDE\": 4}]}");
    // JA_CONTADO_POR leaves out the user who asks, while CONTADO_POR lists everyone: 4 from ana
    // and 2.5 from bia make the 6.5. The padded code and the decimal comma of the request come
    // back as plain numbers.
    const std::string biaReply =
        "{\"CODIGO\": 15, \"DESCRICAO\": \"CAFÉ, 500G\", \"MEU\": 2.5, \"CONTADO\": 6.5, "
        "\"ESPERADO\": 10, \"JA_CONTADO_POR\": [{\"USUARIO\": \"ana\", \"LOCAL\": \"Corredor "
        "3\"}], \"CONTADO_POR\": [{\"USUARIO\": \"ana\", \"QTDE\": 4}, {\"USUARIO\": \"bia\", "
        "\"QTDE\": 2.5}]}";
    EXPECT_EQ(ok(kBia, "RegistrarContagem", entry("CODIGO", "000015", "2,5", "Depósito", 2)),
              biaReply);
    // A repeated id: the same reply, counted once; the same id for another count: 409.
    EXPECT_EQ(ok(kBia, "RegistrarContagem", entry("CODIGO", "000015", "2,5", "Depósito", 2)),
              biaReply);
    // An id stands for one entry with its quantity and its user. Another quantity, or the very
    // same fields sent by ana, is therefore a conflict and not a repeat.
    EXPECT_EQ(refused(kBia, "RegistrarContagem", entry("CODIGO", "000015", "3", "Depósito", 2)),
              "409 ID_OPERACAO " + uuid(2) + " já foi usado em outra leitura; nada foi contado.");
    EXPECT_EQ(refused(kAna, "RegistrarContagem", entry("CODIGO", "000015", "2,5", "Depósito", 2)),
              "409 ID_OPERACAO " + uuid(2) + " já foi usado em outra leitura; nada foi contado.");

    // A sale booked while counting: the expected stock stays frozen at the first entry.
    ASSERT_EQ(post("/AlterarQtde", "CODIGO=000015&QTDE=1&QTD_ATUAL=10&MOVIMENTO=SAIDA")->status,
              200);
    // Ana's 4 and 1 make 5, and with bia's 2.5 the total is 7.5. The stock is 9 after the sale,
    // yet ESPERADO stays 10.
    EXPECT_EQ(ok(kAna, "RegistrarContagem", entry("CODIGO", "15", "1", "Corredor 3", 3)),
              "{\"CODIGO\": 15, \"DESCRICAO\": \"CAFÉ, 500G\", \"MEU\": 5, \"CONTADO\": 7.5, "
              "\"ESPERADO\": 10, \"JA_CONTADO_POR\": [{\"USUARIO\": \"bia\", \"LOCAL\": "
              "\"Depósito\"}], \"CONTADO_POR\": [{\"USUARIO\": \"ana\", \"QTDE\": 5}, "
              "{\"USUARIO\": \"bia\", \"QTDE\": 2.5}]}");
    // Undone: no longer counted, kept; again is harmless; another user's entry is not theirs.
    const std::string undone =
        "{\"CODIGO\": 15, \"DESCRICAO\": \"CAFÉ, 500G\", \"MEU\": 4, \"CONTADO\": 6.5, "
        "\"ESPERADO\": 10, \"ID_OPERACAO\": \"" +
        uuid(3) +
        "\", \"DESFEITA\": true, \"CONTADO_POR\": [{\"USUARIO\": \"ana\", \"QTDE\": 4}, "
        "{\"USUARIO\": \"bia\", \"QTDE\": 2.5}]}";
    // The entry of 1 is taken out again: 5 becomes 4 and 7.5 becomes 6.5. Comparing the second
    // undo with the same text shows that it takes nothing out twice.
    EXPECT_EQ(ok(kAna, "DesfazerContagem", {{"ID_OPERACAO", uuid(3)}}), undone);
    EXPECT_EQ(ok(kAna, "DesfazerContagem", {{"ID_OPERACAO", uuid(3)}}), undone);
    // uuid(1) belongs to ana and uuid(77) to nobody, which tells the two refusals apart.
    EXPECT_EQ(refused(kBia, "DesfazerContagem", {{"ID_OPERACAO", uuid(1)}}),
              "403 Esta leitura é de outro usuário.");
    EXPECT_EQ(refused(kBia, "DesfazerContagem", {{"ID_OPERACAO", uuid(77)}}),
              "404 Leitura não encontrada.");
    // A product whose only entry is undone was never counted.
    ok(kAna, "RegistrarContagem", entry("CODIGO", "17", "2", "", 4));
    // This is why product 17 appears below among the products nobody counted, and why its stock is
    // still 1.5 after the apply.
    ok(kAna, "DesfazerContagem", {{"ID_OPERACAO", uuid(4)}});

    // Unknown codes: 404 naming them, kept for the report (once: a repeat is the same entry).
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(refused(kAna, "RegistrarContagem",
                          entry("CODBARRA", "7899999999999", "1", "Corredor 3", 5)),
                  "404 Código de barras 7899999999999 não encontrado.");
    EXPECT_EQ(refused(kAna, "RegistrarContagem", entry("CODIGO", "999", "1", "", 6)),
              "404 Código 999 não encontrado.");

    ok(kBia, "RegistrarContagem", entry("CODIGO", "16", "3", "", 7));           // stock -2, no cost
    EXPECT_EQ(ok(kAna, "RegistrarContagem", entry("CODIGO", "18", "0", "", 8)), // 0 counts
              "{\"CODIGO\": 18, \"DESCRICAO\": \"LEITE A_B\", \"MEU\": 0, \"CONTADO\": 0, "
              "\"ESPERADO\": 0, \"JA_CONTADO_POR\": [], \"CONTADO_POR\": [{\"USUARIO\": "
              "\"ana\", \"QTDE\": 0}]}");

    // This user's entries, newest first, undone ones marked.
    const std::string listed = ok(kAna, "listarContagem", {{"pagina", "1"}});
    // The time is matched by its form alone, since its value depends on when the test runs; the
    // id, code, quantity and undone mark are captured for the comparison.
    const std::regex row("\\{\"ID_OPERACAO\": \"([^\"]+)\", \"CODIGO\": (\\d+), \"DESCRICAO\": "
                         "\"[^\"]*\", \"QTDE\": ([\\d.]+), \"LOCAL\": \"[^\"]*\", \"HORA\": "
                         "\"\\d\\d:\\d\\d:\\d\\d\", \"DESFEITA\": (true|false)\\}");
    std::vector<std::string> rows;
    for (auto it = std::sregex_iterator(listed.begin(), listed.end(), row);
         it != std::sregex_iterator(); ++it)
        rows.push_back((*it)[1].str() + " " + (*it)[2].str() + " " + (*it)[3].str() + " " +
                       (*it)[4].str());
    // Bia's entries are missing because the list belongs to the user who asks, and ids 5 and 6
    // because unknown codes are not listed as entries.
    EXPECT_EQ(rows, (std::vector<std::string>{uuid(8) + " 18 0 false", uuid(4) + " 17 2 true",
                                              uuid(3) + " 15 1 true", uuid(1) + " 15 4 false"}))
        << listed;
    EXPECT_EQ(ok(kAna, "listarContagem", {{"pagina", "2"}}), "[]");

    // Products 15, 16 and 18 are counted, with 4 entries that still stand: ids 1, 2, 7 and 8.
    // Product 15 differs by 6.5 - 10 = -3.5, worth -28 at a cost of 8. Product 16 differs by 3 -
    // (-2) = 5 but has no cost, so it adds nothing to the values. Product 18 agrees at 0, and the
    // sale makes 15 the one product that moved.
    const std::string situacao = ok(kGerente, "contagemSituacao", {});
    for (const char* part :
         {"\"SITUACAO\": \"ABERTA\"", "\"ABERTA_POR\": \"maria\"", "\"PRODUTOS_CONTADOS\": 3",
          "\"PRODUTOS_CATALOGO\": 4", "\"LEITURAS\": 4", "\"CONTADORES\": 2",
          "\"PRODUTOS_COM_DIFERENCA\": 2", "\"VALOR_DIFERENCAS\": -28", "\"VALOR_SOBRA\": 0",
          "\"VALOR_FALTA\": -28", "\"MOVIMENTADOS\": 1", "\"CODIGOS_DESCONHECIDOS\": 2"})
        EXPECT_NE(situacao.find(part), std::string::npos) << part << " in " << situacao;

    auto report = as(kGerente, "contagemRelatorio", {{"NAO_CONTADOS", "1"}});
    ASSERT_TRUE(report);
    EXPECT_EQ(report->status, 200);
    EXPECT_EQ(report->get_header_value("Content-Type"), "text/csv; charset=utf-8");
    // Counted products come first, then the unknown codes with what was counted of them, and last
    // the products nobody counted, which NAO_CONTADOS asks for. Numbers use a decimal comma.
    // Product 16 shows an empty cost but a value of 0.
    EXPECT_EQ(report->body,
              "\xEF\xBB\xBF"
              "CODIGO;DESCRICAO;ESPERADO;CONTADO;DIFERENCA;PRECO_CUSTO;VALOR_DIFERENCA;CONTADO_POR;"
              "LOCAIS;MOVIMENTADO\r\n"
              "15;CAFÉ, 500G;10;6,5;-3,5;8;-28;ana (4), bia (2,5);Corredor 3, Depósito;SIM\r\n"
              "16;AÇÚCAR UNIÃO 1KG;-2;3;5;;0;bia (3);;NÃO\r\n"
              "18;LEITE A_B;0;0;0;3;0;ana (0);;NÃO\r\n"
              "7899999999999;CÓDIGO DE BARRAS NÃO CADASTRADO;;1;;;;ana (1);Corredor 3;\r\n"
              "999;CÓDIGO NÃO CADASTRADO;;1;;;;ana (1);;\r\n"
              "17;FEIJÃO 50% OFF;1,5;;;5,1;;;;\r\n");

    // Apply: stock then + difference, each with its journal row, a 0 difference confirmed.
    EXPECT_EQ(refused(kBia, "contagemAplicar", {{"ID", "1"}}),
              "403 Operação permitida somente a gerentes.");
    EXPECT_EQ(ok(kGerente, "contagemAplicar", {{"ID", "1"}, {"SEM_AGUARDAR", "1"}}),
              "{\"ID\": 1, \"PRODUTOS_ALTERADOS\": 2, \"PRODUTOS_CONFIRMADOS\": 1, "
              "\"PRODUTOS_ZERADOS\": 0, \"VALOR_SOBRA\": 0, \"VALOR_FALTA\": -28}");
    EXPECT_DOUBLE_EQ(stockOf(15), 5.5); // 9 + (6.5 - 10)
    EXPECT_DOUBLE_EQ(stockOf(16), 3);   // -2 + (3 - -2)
    EXPECT_DOUBLE_EQ(stockOf(18), 0);
    EXPECT_DOUBLE_EQ(stockOf(17), 1.5); // never counted
    // The last three numbers of a row are the difference, the stock before and the stock after.
    // The apply adds the difference to the stock of that moment and does not write the counted
    // quantity over it, so the sale made during the count is kept: 9 - 3.5 = 5.5.
    EXPECT_EQ(countJournalRows(), (std::vector<std::string>{
                                      "maria|127.0.0.1|000015|CONTAGEM|-3.5|9|5.5|",
                                      "maria|127.0.0.1|000016|CONTAGEM|5|-2|3|",
                                      "maria|127.0.0.1|000018|CONTAGEM|0|0|0|",
                                  }));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM TALLYRA_MOVIMENTO WHERE ID_CONTAGEM = 1"), 3);
    // The journal's own export keeps its columns with the count's rows in it.
    std::ostringstream journalCsv;
    setup->journalCsv("", "", journalCsv);
    EXPECT_NE(journalCsv.str().find(";maria;127.0.0.1;000015;CONTAGEM;-3,5;9;5,5;;"),
              std::string::npos)
        << journalCsv.str();

    // Nothing more: a second apply and any later entry are refused and change nothing.
    EXPECT_EQ(refused(kGerente, "contagemAplicar", {{"ID", "1"}}),
              "409 A contagem 1 já foi aplicada.");
    // Neither request names the count it was made in, so the answer speaks of no open count; with
    // ID_CONTAGEM it would name that count's state.
    EXPECT_EQ(refused(kAna, "RegistrarContagem", entry("CODIGO", "15", "1", "", 9)),
              "409 Nenhuma contagem aberta.");
    EXPECT_EQ(refused(kAna, "DesfazerContagem", {{"ID_OPERACAO", uuid(1)}}),
              "409 Nenhuma contagem aberta.");
    EXPECT_DOUBLE_EQ(stockOf(15), 5.5);
    EXPECT_EQ(countJournalRows().size(), 3u);
    EXPECT_EQ(ok(kAna, "contagemAberta", {}), "{}");

    // The report afterwards: the apply's own change is not a movement.
    const std::string after = ok(kGerente, "contagemRelatorio", {{"ID", "1"}});
    // The apply changed the stock of product 16, and yet its last cell still says NÃO; the SIM of
    // product 15 comes from the sale. Expected and counted are unchanged too, so the report can be
    // drawn again later.
    EXPECT_NE(after.find("\r\n15;CAFÉ, 500G;10;6,5;-3,5;8;-28;ana (4), bia (2,5);Corredor 3, "
                         "Depósito;SIM\r\n16;AÇÚCAR UNIÃO 1KG;-2;3;5;;0;bia (3);;NÃO\r\n"),
              std::string::npos)
        << after;
    // With no count open and no ID given, the status is still that of the count just applied.
    EXPECT_NE(ok(kGerente, "contagemSituacao", {}).find("\"SITUACAO\": \"APLICADA\""),
              std::string::npos);
}

// Every reply to a signed-in user names the count open (0: none), whatever the operation, so
// a handheld learns of an open, apply or cancel with its next request; the bodies are the same.
TEST_P(ContagemTest, EveryReplyNamesTheCountOpen) {
    // The header is returned whatever the status of the reply, because the tests below want it on
    // refusals as well.
    auto aberta = [this](const std::string& user, const std::string& event,
                         const httplib::Params& fields) {
        auto res = as(user, event, fields);
        return res ? res->get_header_value("Tallyra-Contagem") : std::string("<no reply>");
    };
    ok(kAna, "contagemAberta", {});
    EXPECT_EQ(aberta(kAna, "listarProduto", {{"termo_busca", ""}, {"pagina", "1"}}), "0");
    ok(kGerente, "contagemAbrir", {{"NOME", "Balanço"}, {"CEGA", "0"}});
    // RegistrarContagem gets no product, quantity or id here, so this call also covers the header
    // on a request that can't be booked.
    for (const char* event : {"listarProduto", "contagemAberta", "RegistrarContagem"})
        EXPECT_EQ(aberta(kAna, event, {{"termo_busca", ""}, {"pagina", "1"}}), "1") << event;
    ok(kGerente, "contagemCancelar", {{"ID", "1"}});
    EXPECT_EQ(aberta(kBia, "listarProduto", {{"termo_busca", ""}, {"pagina", "1"}}), "0");
    // Nothing to someone not signed in.
    httplib::Client c("127.0.0.1", port);
    // This client sends no credentials. The 401 must not carry the header, since even the number
    // of the open count is information for signed-in users.
    auto res = c.Post("/listarProduto", httplib::Params{});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 401);
    EXPECT_FALSE(res->has_header("Tallyra-Contagem"));
}

// In a blind count the replies to a counter leave out CONTADO, ESPERADO and CONTADO_POR. What
// stays is the counter's own sum and who else counted the product and where, without a quantity.
// The replies are compared whole, so a field that slipped in would fail the test.
TEST_P(ContagemTest, ABlindSessionTellsTheHandheldsNeitherCountNorStock) {
    EXPECT_EQ(ok(kGerente, "contagemAbrir", {{"NOME", "Cega"}, {"CEGA", "1"}}),
              "{\"ID\": 1, \"NOME\": \"Cega\", \"CEGA\": true}");
    EXPECT_EQ(ok(kAna, "contagemAberta", {}),
              "{\"ID\": 1, \"NOME\": \"Cega\", \"CEGA\": true, \"GERENTE\": false}");
    EXPECT_EQ(
        ok(kAna, "RegistrarContagem", entry("CODIGO", "15", "1", "Corredor 1", 1)),
        "{\"CODIGO\": 15, \"DESCRICAO\": \"CAFÉ, 500G\", \"MEU\": 1, \"JA_CONTADO_POR\": []}");
    EXPECT_EQ(ok(kBia, "RegistrarContagem", entry("CODIGO", "15", "2", "Corredor 2", 2)),
              "{\"CODIGO\": 15, \"DESCRICAO\": \"CAFÉ, 500G\", \"MEU\": 2, \"JA_CONTADO_POR\": "
              "[{\"USUARIO\": \"ana\", \"LOCAL\": \"Corredor 1\"}]}");
    // The undo reply has a form of its own and must hide the same fields. It also takes bia's 2
    // out, so the manager's report below shows ana's 1 against 10, a difference of -9 worth -72.
    EXPECT_EQ(ok(kBia, "DesfazerContagem", {{"ID_OPERACAO", uuid(2)}}),
              "{\"CODIGO\": 15, \"DESCRICAO\": \"CAFÉ, 500G\", \"MEU\": 0, \"ID_OPERACAO\": \"" +
                  uuid(2) + "\", \"DESFEITA\": true}");
    // The manager sees everything.
    EXPECT_NE(ok(kGerente, "contagemRelatorio", {}).find("\r\n15;CAFÉ, 500G;10;1;-9;8;-72;ana (1)"),
              std::string::npos);
}

TEST_P(ContagemTest, ManagementIsForManagersOnly) {
    // No count exists, and still the requests that name count 1 must get 403 and not 404: the role
    // is checked before the count is looked for.
    const std::vector<std::pair<std::string, httplib::Params>> operations = {
        {"contagemAbrir", {{"NOME", "X"}}},  {"contagemSituacao", {}},
        {"contagemRelatorio", {}},           {"contagemAplicar", {{"ID", "1"}}},
        {"contagemCancelar", {{"ID", "1"}}},
    };
    for (const std::string& user : {std::string(kUser), std::string(kAna)})
        for (const auto& [event, fields] : operations)
            EXPECT_EQ(refused(user, event, fields), "403 Operação permitida somente a gerentes.")
                << user << " " << event;
    EXPECT_EQ(ok(kGerente, "contagemAberta", {}), "{}"); // nothing was opened

    // A manager counts too.
    ok(kGerente, "contagemAbrir", {{"NOME", "X"}});
    EXPECT_NE(
        ok(kGerente, "RegistrarContagem", entry("CODIGO", "16", "1", "", 1)).find("\"MEU\": 1"),
        std::string::npos);

    // A name in [Usuarios] too signs in with the password of [Gerentes] only, as a manager;
    // and a manager removed from [Gerentes] is an ordinary user again.
    restartService(usersSection() + "[Usuarios]\nmaria=" + PasswordHash::make("outra", 1000) +
                   "\n");
    // The ini now has maria in both sections. The service starts all the same and says in its
    // warning which line holds.
    EXPECT_NE(setup->serviceWarning().find("vale a linha de [Gerentes]"), std::string::npos)
        << setup->serviceWarning();
    httplib::Client other("127.0.0.1", port);
    other.set_basic_auth(kGerente, "outra");
    // The password from [Usuarios] is turned away at sign-in, before the role matters; the next
    // request uses the one from [Gerentes].
    EXPECT_EQ(other.Post("/contagemSituacao", httplib::Params{})->status, 401);
    EXPECT_EQ(as(kGerente, "contagemSituacao", {})->status, 200);
    // Now maria is in [Usuarios] alone, with the password she had as a manager. She signs in, so
    // the 403 is about her role and not about her password.
    restartService(serviceSection() +
                   "[Usuarios]\nmaria=" + PasswordHash::make(passwordOf(kGerente), 1000) + "\n");
    EXPECT_EQ(refused(kGerente, "contagemSituacao", {}),
              "403 Operação permitida somente a gerentes.");
}

TEST_P(ContagemTest, EntriesAreCheckedBeforeTheyCount) {
    ok(kGerente, "contagemAbrir", {{"NOME", "Entradas"}});
    // Each "Á" takes two bytes in UTF-8, so the longest place allowed is 80 bytes here. The limit
    // has to count characters: 41 are refused and 40 are accepted further down.
    std::string acentos40, acentos41;
    for (int i = 0; i < 40; ++i)
        acentos40 += "Á";
    acentos41 = acentos40 + "Á";
    struct Case {
        httplib::Params fields;
        std::string expected;
    } cases[] = {
        {entry("CODIGO", "15", "-1", "", 1), "400 QTDE não pode ser negativa: -1"},
        {entry("CODIGO", "15", "abc", "", 1), "400 QTDE inválida: abc"},
        {entry("CODIGO", "15", "1.234,5", "", 1), "400 QTDE inválida: 1.234,5"},
        {entry("CODIGO", "15", "", "", 1), "400 Informe QTDE."},
        {entry("CODIGO", "15", "1", acentos41, 1), "400 LOCAL com mais de 40 caracteres."},
        {{{"CODIGO", "15"}, {"QTDE", "1"}}, "400 Informe ID_OPERACAO (um UUID)."},
        {{{"CODIGO", "15"}, {"QTDE", "1"}, {"ID_OPERACAO", "x1"}},
         "400 ID_OPERACAO inválido: x1 (esperado um UUID)"},
        {{{"QTDE", "1"}, {"ID_OPERACAO", uuid(1)}},
         "400 Informe CODIGO ou CODBARRA (um dos dois)."},
        {{{"CODIGO", "15"}, {"CODBARRA", "7891000100103"}, {"QTDE", "1"}, {"ID_OPERACAO", uuid(1)}},
         "400 Informe CODIGO ou CODBARRA (um dos dois)."},
        {entry("CODIGO", "12a", "1", "", 1), "400 CODIGO inválido: 12a"},
        {entry("CODIGO", "99999999999", "1", "", 1), "404 Código 99999999999 não encontrado."},
        {entry("CODBARRA", std::string(61, '7'), "1", "", 2),
         "400 CODBARRA com mais de 60 caracteres."},
        // Longer than the shop's barcode column: no product's barcode.
        {entry("CODBARRA", std::string(40, '7'), "1", "", 5),
         "404 Código de barras " + std::string(40, '7') + " não encontrado."},
    };
    // uuid(1) comes back with other contents through most of the table without being answered as
    // an id already used, which shows that a malformed entry does not use up its id.
    for (const auto& c : cases)
        EXPECT_EQ(refused(kAna, "RegistrarContagem", c.fields), c.expected);
    // Either decimal separator; the longest place fits.
    ok(kAna, "RegistrarContagem", entry("CODIGO", "17", "1.5", acentos40, 3));
    EXPECT_NE(
        ok(kAna, "RegistrarContagem", entry("CODIGO", "17", "1,25", "", 4)).find("\"MEU\": 2.75"),
        std::string::npos);
    EXPECT_EQ(refused(kAna, "listarContagem", {{"pagina", "x"}}), "400 pagina inválida: x");
    EXPECT_EQ(refused(kGerente, "contagemAbrir", {{"NOME", ""}}),
              "400 Informe o NOME da contagem.");
    EXPECT_EQ(refused(kGerente, "contagemAplicar", {}), "400 Informe o ID da contagem.");
    // Count 1 is open, so with a valid value this request would go on to the apply itself; a word
    // in place of 0 or 1 must stop it before that.
    EXPECT_EQ(refused(kGerente, "contagemAplicar", {{"ID", "1"}, {"ZERAR_NAO_CONTADOS", "sim"}}),
              "400 ZERAR_NAO_CONTADOS deve ser 0 ou 1: sim");
    // The two rows are the accepted entries of product 17, 1.5 and 1.25; nothing from the table of
    // refusals was stored as an entry.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM TALLYRA_CONTAGEM_ITEM"), 2);
}

// A quantity read from a barcode (13 or 14 digits) never gets into a count: refused with a text
// that says what probably happened, leaving the database as it was; a sum that could not be
// stored is refused as well, and the count still applies. An apply the database refuses
// reopens the count and says why.
TEST_P(ContagemTest, QuantitiesAboveTheLimitNeverGetInAndTheCountStillApplies) {
    ok(kGerente, "contagemAbrir", {{"NOME", "Limites"}});
    ok(kAna, "RegistrarContagem", entry("CODIGO", "15", "4", "", 1));
    const std::string aboveLimit = " acima do limite de 100.000: foi lido um código de barras no "
                                   "campo de quantidade?";
    // The quantities are all numbers that can be parsed, in plain or exponent form, so it is the
    // limit that refuses them and not the format. 100000,5 lies just above the limit and 1e308
    // near the top of what a double holds. The message repeats the quantity as it was sent.
    struct Case {
        httplib::Params fields;
        std::string expected;
    } const cases[] = {
        {entry("CODIGO", "15", "7891234567890", "", 2),
         "400 Quantidade 7891234567890" + aboveLimit},
        {entry("CODIGO", "15", "1e13", "", 3), "400 Quantidade 1e13" + aboveLimit},
        {entry("CODIGO", "15", "1e308", "", 4), "400 Quantidade 1e308" + aboveLimit},
        {entry("CODIGO", "15", "100000,5", "", 5), "400 Quantidade 100000,5" + aboveLimit},
        {entry("CODBARRA", "7896006700012", "17896006700012", "", 6),
         "400 Quantidade 17896006700012" + aboveLimit},
        // Product 0 is the catalogue's row of what is not listed.
        {entry("CODIGO", "0", "1", "", 7), "404 Código 0 não encontrado."},
        {entry("CODIGO", "000000", "1", "", 8), "404 Código 000000 não encontrado."},
    };
    for (const Case& c : cases) {
        // The snapshot is taken anew for each case, so a change is blamed on the entry that made
        // it.
        const std::string before = databaseSnapshot();
        EXPECT_EQ(refused(kAna, "RegistrarContagem", c.fields), c.expected);
        EXPECT_EQ(databaseSnapshot(), before) << c.expected;
    }
    // The limit itself is taken.
    EXPECT_NE(ok(kBia, "RegistrarContagem", entry("CODIGO", "17", "100000", "", 9))
                  .find("\"MEU\": 100000"),
              std::string::npos);
    // An id resent in capitals is the same entry: counted once.
    const std::string id = "abcdef00-0000-4000-8000-00000000000a";
    httplib::Params fields = {{"CODIGO", "16"}, {"QTDE", "2"}, {"ID_OPERACAO", id}};
    ok(kAna, "RegistrarContagem", fields);
    fields = {
        {"CODIGO", "16"}, {"QTDE", "2"}, {"ID_OPERACAO", "ABCDEF00-0000-4000-8000-00000000000A"}};
    // Still 2 and not 4: the id is compared without regard to case, so a handheld that writes its
    // ids in capitals does not count twice.
    EXPECT_NE(ok(kAna, "RegistrarContagem", fields).find("\"MEU\": 2"), std::string::npos);
    const std::string situacao = ok(kGerente, "contagemSituacao", {});
    // INF in the reply would mean that a total had overflowed; an accepted 1e308 could do that.
    EXPECT_EQ(situacao.find("INF"), std::string::npos) << situacao;
    ok(kGerente, "contagemAplicar", {{"ID", "1"}, {"SEM_AGUARDAR", "1"}});
    // Stock + (counted - expected) gives 10 + (4 - 10) = 4 for product 15, -2 + (2 + 2) = 2 for 16
    // and 1.5 + (100000 - 1.5) = 100000 for 17. Product 0 can't be counted and keeps its 1.
    EXPECT_DOUBLE_EQ(stockOf(15), 4);
    EXPECT_DOUBLE_EQ(stockOf(16), 2);
    EXPECT_DOUBLE_EQ(stockOf(17), 100000);
    EXPECT_DOUBLE_EQ(stockOf(0), 1);

    // With a limit raised in ServerTallyra.ini, a product's sum is still bounded by what the
    // stock can hold.
    std::string section = usersSection();
    // The setting has to go in before "[Usuarios]" to fall into the service section; after it, the
    // line would be read as a user.
    section.insert(section.find("[Usuarios]"), "QuantidadeMaxima=1000000000\n");
    restartService(section);
    ok(kGerente, "contagemAbrir", {{"NOME", "Somas"}});
    ok(kAna, "RegistrarContagem", entry("CODIGO", "15", "600000000", "", 20));
    const std::string before = databaseSnapshot();
    // Each entry of 600 million is below the raised limit, but the two together make 1.2 billion.
    // The check is on the product's sum over both users, not on bia's part.
    EXPECT_EQ(refused(kBia, "RegistrarContagem", entry("CODIGO", "15", "600000000", "", 21)),
              "400 A contagem do produto 15 passaria de 1.000.000.000; a leitura não foi "
              "registrada.");
    EXPECT_EQ(databaseSnapshot(), before);

    // An entry kept before these limits existed makes the apply fail: the count is open again
    // and the manager is told why; once the entry is undone the count applies.
    db->exec({"INSERT INTO TALLYRA_CONTAGEM_ITEM (ID_CONTAGEM, CODIGO, QTDE, LOCAL, USUARIO, "
              "CLIENTE, ID_OPERACAO) VALUES (2, 15, 1e13, '', 'ana', 'x', '" +
              uuid(22) + "')"});
    // The row was written straight into the table, past the checks of the service, and its 1e13
    // passes what the stock column holds. The statement fails inside the apply, which must undo
    // its own work and open the count again.
    EXPECT_EQ(refused(kGerente, "contagemAplicar", {{"ID", "2"}, {"SEM_AGUARDAR", "1"}}),
              "409 A contagem não pôde ser aplicada: o banco recusou gravar os estoques (algum "
              "valor fora do que o estoque comporta). Nada foi alterado e a contagem continua "
              "aberta.");
    ok(kBia, "RegistrarContagem", entry("CODIGO", "16", "1", "", 23)); // takes entries again
    // The undo has to come from ana, the user named in the inserted row. What stands for product
    // 15 is then her entry of 600 million alone.
    ok(kAna, "DesfazerContagem", {{"ID_OPERACAO", uuid(22)}});
    ok(kGerente, "contagemAplicar", {{"ID", "2"}, {"SEM_AGUARDAR", "1"}});
    EXPECT_DOUBLE_EQ(stockOf(15), 600000000);
}

// The count's operations take POST only: a link, a crawler or a form sent with another method
// never stores an entry nor applies a count.
TEST_P(ContagemTest, OperationsAddedForTheCountTakePostOnly) {
    ok(kGerente, "contagemAbrir", {{"NOME", "Métodos"}});
    // The query is a complete, valid entry, so the method is the one thing that can stand in its
    // way.
    const std::string query = "?CODIGO=15&QTDE=1&ID_OPERACAO=" + uuid(1);
    struct Case {
        const char* method;
        std::string target;
    } const cases[] = {
        {"GET", "/RegistrarContagem" + query},    {"PUT", "/RegistrarContagem" + query},
        {"DELETE", "/RegistrarContagem" + query}, {"PATCH", "/RegistrarContagem" + query},
        {"GET", "/contagemAplicar?ID=1"},         {"GET", "/contagemCancelar?ID=1"},
    };
    for (const Case& c : cases) {
        const std::string before = databaseSnapshot();
        httplib::Client client("127.0.0.1", port);
        // The manager signs in for every case: a counter would be refused the apply and the cancel
        // for want of the role, and that would hide the check of the method.
        client.set_basic_auth(kGerente, passwordOf(kGerente));
        // The request is built by hand because its method is a value of the table, and one send()
        // then serves all four methods.
        httplib::Request req;
        req.method = c.method;
        req.path = c.target;
        auto res = client.send(req);
        ASSERT_TRUE(res) << c.method << " " << c.target;
        EXPECT_EQ(res->status, 405) << c.method << " " << c.target;
        EXPECT_EQ(res->body, "Método não permitido: use POST.");
        EXPECT_EQ(res->get_header_value("Allow"), "POST");
        EXPECT_EQ(databaseSnapshot(), before) << c.method << " " << c.target;
    }
}

// Places and names are texts a person typed: control characters are refused, and a place a
// spreadsheet would run as a formula is written to the report as text.
TEST_P(ContagemTest, ReportCellsAreNeverFormulasAndControlCharactersAreRefused) {
    // The length is given because a string built from the literal alone would end at the zero
    // byte: it would be the harmless name "Ge" and the test would prove nothing.
    EXPECT_EQ(refused(kGerente, "contagemAbrir", {{"NOME", std::string("Ge\0ral", 6)}}),
              "400 NOME com caracteres de controle.");
    ok(kGerente, "contagemAbrir", {{"NOME", "Geral"}});
    for (const std::string& local :
         {std::string("a\x01z"), std::string("a\nb"), std::string("a\tb")}) {
        const std::string before = databaseSnapshot();
        // The same id is sent with three different places, and each must be refused for its
        // characters.
        EXPECT_EQ(refused(kAna, "RegistrarContagem", entry("CODIGO", "15", "1", local, 1)),
                  "400 LOCAL com caracteres de controle.");
        EXPECT_EQ(databaseSnapshot(), before);
    }
    ok(kAna, "RegistrarContagem", entry("CODIGO", "15", "1", "=1+1", 2));
    ok(kAna, "RegistrarContagem", entry("CODIGO", "16", "1", "+SOMA(1;2)", 3));
    ok(kAna, "RegistrarContagem", entry("CODIGO", "17", "1", "@SOMA(1;2)", 4));
    const std::string csv = ok(kGerente, "contagemRelatorio", {});
    for (const char* formula : {"=1+1", "+SOMA(1;2)", "@SOMA(1;2)"}) {
        // Two of these places contain a semicolon, the separator of the report, so the whole cell
        // may be written differently. The check therefore looks only at the character directly
        // before the formula, which must be an apostrophe. The report has a header row, so there
        // is always a character before the match.
        const std::size_t at = csv.find(formula);
        ASSERT_NE(at, std::string::npos) << formula << "\n" << csv;
        EXPECT_EQ(csv[at - 1], '\'') << formula << "\n" << csv;
    }
}

TEST_P(ContagemTest, ZeroingTheNeverCountedAndCancelling) {
    ok(kGerente, "contagemAbrir", {{"NOME", "Geral"}});
    ok(kAna, "RegistrarContagem", entry("CODIGO", "15", "10", "", 1)); // matches the stock
    // Product 15 agrees with its stock and is confirmed. Of the three products without an entry,
    // 16 goes from -2 and 17 from 1.5 to 0, while 18 is at 0 already and so is neither reported as
    // zeroed nor journalled. Zeroed products add nothing to VALOR_SOBRA or VALOR_FALTA.
    EXPECT_EQ(ok(kGerente, "contagemAplicar",
                 {{"ID", "1"}, {"ZERAR_NAO_CONTADOS", "1"}, {"SEM_AGUARDAR", "1"}}),
              "{\"ID\": 1, \"PRODUTOS_ALTERADOS\": 0, \"PRODUTOS_CONFIRMADOS\": 1, "
              "\"PRODUTOS_ZERADOS\": 2, \"VALOR_SOBRA\": 0, \"VALOR_FALTA\": 0}");
    EXPECT_DOUBLE_EQ(stockOf(15), 10);
    EXPECT_DOUBLE_EQ(stockOf(16), 0);
    EXPECT_DOUBLE_EQ(stockOf(17), 0);
    EXPECT_DOUBLE_EQ(stockOf(18), 0);
    EXPECT_DOUBLE_EQ(stockOf(0), 1); // not in the handhelds' catalogue
    EXPECT_EQ(countJournalRows(), (std::vector<std::string>{
                                      "maria|127.0.0.1|000015|CONTAGEM|0|10|10|",
                                      "maria|127.0.0.1|000016|CONTAGEM|2|-2|0|",
                                      "maria|127.0.0.1|000017|CONTAGEM|-1.5|1.5|0|",
                                  }));

    // With the first count applied, another may be opened; the ids go on from 1 to 2.
    EXPECT_EQ(ok(kGerente, "contagemAbrir", {{"NOME", "Outra"}}),
              "{\"ID\": 2, \"NOME\": \"Outra\", \"CEGA\": false}");
    ok(kAna, "RegistrarContagem", entry("CODIGO", "15", "3", "", 2));
    EXPECT_EQ(ok(kGerente, "contagemCancelar", {{"ID", "2"}}),
              "{\"ID\": 2, \"SITUACAO\": \"CANCELADA\"}");
    EXPECT_EQ(refused(kAna, "RegistrarContagem", entry("CODIGO", "15", "3", "", 3)),
              "409 Nenhuma contagem aberta.");
    // A finished count keeps its final state, so a later request naming it is told what became of
    // it, while count 99 is unknown and gives 404.
    EXPECT_EQ(refused(kGerente, "contagemAplicar", {{"ID", "2"}}),
              "409 A contagem 2 foi cancelada.");
    EXPECT_EQ(refused(kGerente, "contagemCancelar", {{"ID", "2"}}),
              "409 A contagem 2 foi cancelada.");
    EXPECT_EQ(refused(kGerente, "contagemAplicar", {{"ID", "99"}}),
              "404 Contagem 99 não encontrada.");
    // The 3 units entered in the cancelled count reached neither the stock nor the journal, which
    // still has the rows of the first count.
    EXPECT_DOUBLE_EQ(stockOf(15), 10);
    EXPECT_EQ(countJournalRows().size(), 3u);
}

// An apply first closes the count to entries, then applies in a transaction of its own; a count
// left closed by an apply that stopped in between takes no entries and is applied again.
TEST_P(ContagemTest, ACountLeftBeingAppliedTakesNoEntriesAndIsAppliedAgain) {
    ok(kGerente, "contagemAbrir", {{"NOME", "Interrompida"}});
    ok(kAna, "RegistrarContagem", entry("CODIGO", "15", "4", "", 1));
    // Setting the state by hand leaves the database as an apply would that stopped after closing
    // the count to entries and before changing a stock.
    db->exec({"UPDATE TALLYRA_CONTAGEM SET SITUACAO = 'APLICANDO' WHERE ID = 1"});
    EXPECT_EQ(refused(kAna, "RegistrarContagem", entry("CODIGO", "15", "1", "", 2)),
              "409 A contagem 1 está sendo aplicada.");
    EXPECT_EQ(refused(kAna, "DesfazerContagem", {{"ID_OPERACAO", uuid(1)}}),
              "409 A contagem 1 está sendo aplicada.");
    // For the handhelds the count is still the open one while it is being applied, and for the
    // same reason no other can be opened. Just the entries and their undo are refused.
    EXPECT_EQ(ok(kAna, "contagemAberta", {}),
              "{\"ID\": 1, \"NOME\": \"Interrompida\", \"CEGA\": false, \"GERENTE\": false}");
    EXPECT_NE(ok(kGerente, "contagemSituacao", {}).find("\"SITUACAO\": \"APLICANDO\""),
              std::string::npos);
    EXPECT_EQ(refused(kGerente, "contagemAbrir", {{"NOME", "Outra"}}),
              "409 Já há uma contagem aberta: Interrompida (1).");
    ok(kGerente, "contagemAplicar", {{"ID", "1"}, {"SEM_AGUARDAR", "1"}});
    EXPECT_DOUBLE_EQ(stockOf(15), 4); // 10 + (4 - 10)
    EXPECT_EQ(countJournalRows(),
              (std::vector<std::string>{"maria|127.0.0.1|000015|CONTAGEM|-6|10|4|"}));
}

// The expected stock is frozen by the first entry that stands, and undoing all the entries lets it
// go. Product 17 is frozen at 1.5, its entry is undone and a sale of 0,5 follows, so the next
// entry must freeze 1. With the old value the sale would be taken for missing stock.
TEST_P(ContagemTest, AProductWhoseEntriesWereAllUndoneIsFrozenAnewByItsNextEntry) {
    ok(kGerente, "contagemAbrir", {{"NOME", "Refaz"}});
    EXPECT_NE(
        ok(kAna, "RegistrarContagem", entry("CODIGO", "17", "1", "", 1)).find("\"ESPERADO\": 1.5"),
        std::string::npos);
    ok(kAna, "DesfazerContagem", {{"ID_OPERACAO", uuid(1)}});
    ASSERT_EQ(post("/AlterarQtde", "CODIGO=000017&QTDE=0,5&QTD_ATUAL=0&MOVIMENTO=SAIDA")->status,
              200);
    EXPECT_NE(ok(kBia, "RegistrarContagem", entry("CODIGO", "17", "1", "", 2))
                  .find("\"CONTADO\": 1, \"ESPERADO\": 1,"),
              std::string::npos);
}

// Five handhelds at once, each sending some entries twice (a lost reply sent again, from a
// connection of its own): every entry counts exactly once.
TEST_P(ContagemTest, ConcurrentHandheldsWithRepeatedIdsCountEachEntryOnce) {
    ok(kGerente, "contagemAbrir", {{"NOME", "Concorrente"}});
    constexpr int kClients = 5;
    constexpr int kEntries = 60;
    // Two of the five threads sign in as ana, so entries of one user also arrive side by side. The
    // codes start one step apart for each thread and go round the four products.
    const char* users[kClients] = {kAna, kBia, kGerente, kUser, kAna};
    const int codes[] = {15, 16, 17, 18};
    // The worker threads note failures here and the main thread checks them after the joins.
    // `expected` is an ordinary map, so each thread takes the lock to add to it.
    std::atomic<int> failures{0};
    std::mutex lock;
    std::map<int, double> expected;
    std::vector<std::thread> threads;
    for (int t = 0; t < kClients; ++t)
        threads.emplace_back([&, t] {
            httplib::Client c("127.0.0.1", port);
            // The array holds C strings; turning kUser into a std::string makes this compare the
            // text and not two pointers.
            c.set_basic_auth(users[t],
                             users[t] == std::string(kUser) ? kPassword : passwordOf(users[t]));
            for (int i = 0; i < kEntries; ++i) {
                const int code = codes[(t + i) % 4];
                const int qtde = 1 + (i % 3);
                // The ids can't meet: with 60 entries a thread stays below the next multiple of
                // 1000, where the ids of the next thread begin.
                const auto fields =
                    entry("CODIGO", std::to_string(code), std::to_string(qtde), "", t * 1000 + i);
                // Every fourth entry is sent twice, 15 of the 60. Both sends must be answered with
                // 200, since a handheld that lost the first reply has to learn that its entry is
                // in.
                const int sends = i % 4 == 0 ? 2 : 1;
                for (int s = 0; s < sends; ++s) {
                    auto res = s == 0 ? c.Post("/RegistrarContagem", fields)
                                      : as(users[t], "RegistrarContagem", fields);
                    if (!res || res->status != 200)
                        ++failures;
                }
                std::lock_guard guard(lock);
                // The quantity is added once however often the entry was sent; a repeat that was
                // counted would make the sums below too high.
                expected[code] += qtde;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures, 0);
    // 5 threads with 60 entries give 300 rows, not the 375 that were sent.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM TALLYRA_CONTAGEM_ITEM"), kClients * kEntries);
    for (const auto& [code, qtde] : expected)
        EXPECT_DOUBLE_EQ(scalar("SELECT SUM(QTDE) FROM TALLYRA_CONTAGEM_ITEM WHERE CODIGO = " +
                                std::to_string(code)),
                         qtde)
            << code;
}

// Entries arriving together are committed together; each answers as it would have alone,
// one after another, and a refused one takes nothing of the others with it.
TEST_P(ContagemTest, EntriesCommittedTogetherAnswerAsEachWouldAlone) {
    ok(kGerente, "contagemAbrir", {{"NOME", "Lote"}});
    ok(kBia, "RegistrarContagem", entry("CODIGO", "15", "4", "Corredor 3", 1));

    // Builds an entry as the store takes it, with the product already looked up: no code stands
    // for a barcode that nobody has. The text that was read is kept in either case.
    const auto leitura = [](std::optional<std::int64_t> codigo, const std::string& lido,
                            double qtde, int id, const std::string& usuario) {
        events::Leitura l;
        l.codigo = codigo;
        if (!codigo)
            l.codBarra = lido;
        l.codigoLido = lido;
        l.qtde = qtde;
        l.local = "Corredor 1";
        l.idOperacao = uuid(id);
        l.usuario = usuario;
        l.cliente = "127.0.0.1";
        return l;
    };
    // It works on its own copy, so the entry passed in stays as it was. Entries that don't go
    // through here name no count and fall to the open one.
    const auto naContagem = [](events::Leitura l, std::int64_t idContagem) {
        l.idContagem = idContagem;
        return l;
    };
    struct Case {
        events::Leitura leitura;
        int status; // 200, or the refusal's
        bool desconhecido;
        double meu, contado;
        std::size_t jaContadoPor;
    };
    // The running totals start from bia's 4 on product 15. Ana's 2 gives her 2 of 6, her 3 gives 5
    // of 9, and the repeat of that 3 answers 5 of 9 again. On product 16 bia's count of 0 still
    // makes her someone who counted, so ana's 1 finds one other counter. The order of the rows is
    // part of the expectation.
    const std::vector<Case> cases = {
        {leitura(15, "15", 2, 2, kAna), 200, false, 2, 6, 1},
        {leitura(15, "15", 3, 3, kAna), 200, false, 5, 9, 1},
        {leitura(15, "15", 9, 1, kBia), 409, false, 0, 0, 0}, // bia's id with another quantity
        {leitura(std::nullopt, "7899999999999", 1, 4, kAna), 200, true, 0, 0, 0},
        {leitura(15, "15", 3, 3, kAna), 200, false, 5, 9, 1}, // the same entry again
        {leitura(16, "16", 0, 5, kBia), 200, false, 0, 0, 0},
        // Made in a count that never existed: refused alone, the next one still counts.
        {naContagem(leitura(16, "16", 7, 6, kAna), 7), 404, false, 0, 0, 0},
        {naContagem(leitura(16, "16", 1, 7, kAna), 1), 200, false, 1, 1, 1},
    };
    std::vector<events::Leitura> lote;
    for (const Case& c : cases)
        lote.push_back(c.leitura);

    std::vector<events::RegistroNoLote> registros;
    {
        tallyra::db::Connection c(db->params());
        // The batch is handed to the store directly. Over HTTP it would depend on timing which
        // entries are committed together.
        registros = events::ContagemStore(c).registrarLote(lote);
    }
    // Results are matched to entries by position, so a batch must answer each entry, refused ones
    // included; this is an ASSERT because the loop indexes by the cases.
    ASSERT_EQ(registros.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        const auto& r = registros[i];
        if (cases[i].status != 200) {
            // A result carries either a refusal or a booking, never both. Both checks are fatal,
            // as the code after them reads the one that must be there.
            ASSERT_TRUE(r.recusa);
            ASSERT_FALSE(r.registrada);
            try {
                // The refusal is kept as an exception so that each entry can have its own. It is
                // thrown again to read its kind, which errorReply turns into the status an HTTP
                // client would see.
                std::rethrow_exception(r.recusa);
            } catch (const tallyra::core::OperationError& e) {
                EXPECT_EQ(tallyra::api::errorReply(e.kind()).status, cases[i].status) << e.what();
            }
            continue;
        }
        ASSERT_FALSE(r.recusa);
        ASSERT_TRUE(r.registrada);
        EXPECT_EQ(r.registrada->desconhecido, cases[i].desconhecido);
        if (cases[i].desconhecido)
            continue;
        EXPECT_DOUBLE_EQ(r.registrada->produto.meu, cases[i].meu);
        EXPECT_DOUBLE_EQ(r.registrada->produto.contado, cases[i].contado);
        EXPECT_EQ(r.registrada->produto.jaContadoPor.size(), cases[i].jaContadoPor);
    }
    // Product 15 has 4 + 2 + 3 and product 16 has 0 + 1. The five rows are ids 1, 2, 3, 5 and 7;
    // ids 4 and 6 were an unknown code and a refusal.
    EXPECT_DOUBLE_EQ(scalar("SELECT SUM(QTDE) FROM TALLYRA_CONTAGEM_ITEM WHERE CODIGO = 15"), 9);
    EXPECT_DOUBLE_EQ(scalar("SELECT SUM(QTDE) FROM TALLYRA_CONTAGEM_ITEM WHERE CODIGO = 16"), 1);
    EXPECT_DOUBLE_EQ(scalar("SELECT COUNT(*) FROM TALLYRA_CONTAGEM_ITEM"), 5);
    EXPECT_DOUBLE_EQ(scalar("SELECT COUNT(*) FROM TALLYRA_CONTAGEM_DESCONHECIDO"), 1);
    EXPECT_DOUBLE_EQ(scalar("SELECT COUNT(*) FROM TALLYRA_CONTAGEM_PRODUTO"), 2);
}

// A read made in one count and sent after it closed (a handheld without network) never counts
// in the count open by then: with the count it was made in, it is refused with what became of
// that count. Without the field (an older handheld) it goes to the open count, as it always did.
TEST_P(ContagemTest, AChangeMadeInAnotherCountIsRefusedWithWhatBecameOfIt) {
    // After these lines count 1 is applied, count 2 cancelled and count 3 open. The cases below
    // refer to the counts by these numbers.
    ok(kGerente, "contagemAbrir", {{"NOME", "Primeira"}});
    ok(kAna, "RegistrarContagem", entry("CODIGO", "15", "10", "", 1));
    ok(kGerente, "contagemAplicar", {{"ID", "1"}, {"SEM_AGUARDAR", "1"}});
    ok(kGerente, "contagemAbrir", {{"NOME", "Segunda"}});
    ok(kGerente, "contagemCancelar", {{"ID", "2"}});
    ok(kGerente, "contagemAbrir", {{"NOME", "Terceira"}});
    ok(kAna, "RegistrarContagem", entry("CODIGO", "16", "2", "", 2));

    struct Case {
        const char* what;
        const char* event;
        httplib::Params fields;
        std::optional<std::string> idContagem;
        std::string refusal; // empty: accepted
    };
    // The undo cases share one entry, made in count 3. The accepted undo therefore stands last in
    // the table, after the refused ones have been shown to leave the entry alone.
    const httplib::Params undo{{"ID_OPERACAO", uuid(2)}};
    const std::vector<Case> cases = {
        {"made in the applied count", "RegistrarContagem", entry("CODIGO", "15", "3", "", 10), "1",
         "409 A contagem 1 já foi aplicada."},
        {"made in the cancelled count", "RegistrarContagem", entry("CODIGO", "15", "3", "", 11),
         "2", "409 A contagem 2 foi cancelada."},
        {"a count that never existed", "RegistrarContagem", entry("CODIGO", "15", "3", "", 12),
         "99", "404 Contagem 99 não encontrada."},
        {"an unknown barcode of the applied count", "RegistrarContagem",
         entry("CODBARRA", "7899999999999", "1", "", 13), "1", "409 A contagem 1 já foi aplicada."},
        {"not digits", "RegistrarContagem", entry("CODIGO", "15", "3", "", 14), "1a",
         "400 ID_CONTAGEM inválido: 1a"},
        {"zero", "RegistrarContagem", entry("CODIGO", "15", "3", "", 15), "0",
         "400 ID_CONTAGEM inválido: 0"},
        {"an undo made in the applied count", "DesfazerContagem", undo, "1",
         "409 A contagem 1 já foi aplicada."},
        {"an undo made in a count that never existed", "DesfazerContagem", undo, "99",
         "404 Contagem 99 não encontrada."},
        {"an undo not digits", "DesfazerContagem", undo, "-3", "400 ID_CONTAGEM inválido: -3"},
        {"made in the open count", "RegistrarContagem", entry("CODIGO", "15", "3", "", 16), "3",
         ""},
        {"without the field", "RegistrarContagem", entry("CODIGO", "17", "1", "", 17), std::nullopt,
         ""},
        {"an undo made in the open count", "DesfazerContagem", undo, "3", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        httplib::Params fields = c.fields;
        // Without a value the field is left out of the request altogether, which is not the same
        // as sending it empty.
        if (c.idContagem)
            fields.emplace("ID_CONTAGEM", *c.idContagem);
        // The comparison takes in the unknown codes too, so the barcode read in the applied count
        // must not turn up in the report of the open one either.
        const std::vector<std::string> before = entriesKept();
        if (c.refusal.empty()) {
            ok(kAna, c.event, fields);
            EXPECT_NE(entriesKept(), before);
        } else {
            EXPECT_EQ(refused(kAna, c.event, fields), c.refusal);
            EXPECT_EQ(entriesKept(), before);
        }
    }
    // Count 1 keeps its single entry. Count 3 has the undone 2 of product 16 and the two accepted
    // entries, one sent with the field and one without.
    EXPECT_EQ(entriesKept(),
              (std::vector<std::string>{"1|15|10|0", "3|16|2|1", "3|15|3|0", "3|17|1|0"}));

    // A count being applied takes nothing, named by its own state.
    db->exec({"UPDATE TALLYRA_CONTAGEM SET SITUACAO = 'APLICANDO' WHERE ID = 3"});
    httplib::Params late = entry("CODIGO", "15", "3", "", 20);
    late.emplace("ID_CONTAGEM", "3");
    EXPECT_EQ(refused(kAna, "RegistrarContagem", late), "409 A contagem 3 está sendo aplicada.");
    // Params is a multimap and has no operator[], so the value is changed in place through find.
    // While count 3 is being applied, an entry made in count 1 is still answered with the state of
    // count 1.
    late.find("ID_CONTAGEM")->second = "1";
    EXPECT_EQ(refused(kAna, "RegistrarContagem", late), "409 A contagem 1 já foi aplicada.");
}

// Handhelds keep counting while the manager applies: each entry either counts in the applied
// result (answered 200 before the apply) or is refused with 409; none slips in after.
TEST_P(ContagemTest, EntriesRacingTheApplyCountInItOrAreRefused) {
    ok(kGerente, "contagemAbrir", {{"NOME", "Corrida"}});
    std::atomic<bool> stop{false};
    // Each reply falls into exactly one of three tallies. They are atomic because three threads
    // write them while the main thread polls them.
    std::atomic<int> accepted{0}, refusedAfter{0}, other{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            httplib::Client c("127.0.0.1", port);
            c.set_basic_auth(kAna, passwordOf(kAna));
            // The cap of 5000 ends the threads if `stop` never comes, and keeps the ids apart, as
            // the next thread's begin 10000 higher.
            for (int i = 0; !stop && i < 5000; ++i) {
                auto res =
                    c.Post("/RegistrarContagem", entry("CODIGO", "18", "1", "", t * 10000 + i));
                // The text of the 409 is checked as well: an entry that meets the apply must be
                // answered once it is over, so a reply saying that the count is being applied
                // would go to `other` and fail the test.
                if (res && res->status == 200)
                    ++accepted;
                else if (res && res->status == 409 && res->body == "Nenhuma contagem aberta.")
                    ++refusedAfter;
                else
                    ++other;
            }
        });
    // The apply comes while entries are being accepted, and the handhelds go on until each
    // kind of answer has been seen: the time limits only end a wait that failed.
    EXPECT_TRUE(waitUntil([&] { return accepted >= 20; }));
    const std::string applied =
        ok(kGerente, "contagemAplicar", {{"ID", "1"}, {"SEM_AGUARDAR", "1"}});
    EXPECT_TRUE(waitUntil([&] { return refusedAfter >= 3; }));
    // The threads are stopped after both kinds of answer have been seen, and joined before the
    // tallies are compared, so no request is still under way.
    stop = true;
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(other, 0);
    EXPECT_GT(accepted, 0);
    EXPECT_GT(refusedAfter, 0);
    // Each accepted entry is worth 1, so the number of 200 replies must equal the stock. A lower
    // stock would mean that an entry was confirmed to the handheld and then missed by the apply.
    EXPECT_DOUBLE_EQ(stockOf(18), accepted); // expected 0 + everything counted
    EXPECT_EQ(countJournalRows(),
              (std::vector<std::string>{"maria|127.0.0.1|000018|CONTAGEM|" +
                                        std::to_string(accepted.load()) + "|0|" +
                                        std::to_string(accepted.load()) + "|"}));
}

// Two servers on one database: an entry through one and the apply through the other still
// pass each other in order.
TEST_P(ContagemTest, TwoServersKeepEntriesAndTheApplyInOrder) {
    // The other backends are skipped, since here two service instances must have the same database
    // open at once.
    if (backend() != Backend::Server)
        GTEST_SKIP() << "two servers share a database through the Firebird server";
    // The second service reads the same ini, and so has the same users and database, but listens
    // on port 0 for the system to choose; the threads ask boundPort for the number.
    tallyra::app::ServerSetup second(
        tallyra::app::SetupOptions{dir / "ServerTallyra.ini", "127.0.0.1", 0});
    ASSERT_EQ(second.CarregarConfig(), "OK");
    second.setActive(true);
    ok(kGerente, "contagemAbrir", {{"NOME", "Dois servidores"}});
    std::atomic<bool> stop{false};
    std::atomic<int> accepted{0}, other{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            httplib::Client c("127.0.0.1", second.boundPort());
            c.set_basic_auth(kBia, passwordOf(kBia));
            for (int i = 0; !stop && i < 5000; ++i) {
                auto res =
                    c.Post("/RegistrarContagem", entry("CODIGO", "16", "1", "", t * 10000 + i));
                // Any 409 is accepted here whatever its text, unlike in the test with one server,
                // so an entry may also be told that the count is being applied.
                if (res && res->status == 200)
                    ++accepted;
                else if (!res || res->status != 409)
                    ++other;
            }
        });
    EXPECT_TRUE(waitUntil([&] { return accepted >= 20; }));
    ok(kGerente, "contagemAplicar", {{"ID", "1"}, {"SEM_AGUARDAR", "1"}});
    // No refusal is waited for: the threads may stop before one of them has seen the count closed.
    // They are joined while `second` is still alive, as they use its port.
    stop = true;
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(other, 0);
    EXPECT_GT(accepted, 0);
    EXPECT_DOUBLE_EQ(stockOf(16), accepted); // -2 + (accepted - -2)
}

// The count's operations ride the same host as every other; they are run over plain HTTP, the
// transports themselves being the protocol suite's concern.
std::vector<ServiceCase> plainHttpCases() {
    std::vector<ServiceCase> cases;
    for (const ServiceCase& c : allServiceCases())
        if (c.transport == Transport::Http)
            cases.push_back(c);
    return cases;
}

// "AAAA-MM-DDThh:mm:ss.mmmZ" of `t` seconds from now (UTC), as the handhelds send FEITO_EM;
// with `local`, this machine's "hh:mm:ss" of the same moment.
std::string madeAt(long long fromNow, bool local = false) {
    // The UTC form has a fixed fraction of .250 and a Z for its zone; one of the cases below shows
    // that a time without a zone is ignored.
    const std::time_t t = std::time(nullptr) + fromNow;
    std::tm tm{};
    if (local)
        localtime_r(&t, &tm);
    else
        gmtime_r(&t, &tm);
    char text[40];
    if (local)
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    else
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.250Z", tm.tm_year + 1900,
                      tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

TEST_P(ContagemTest, AChangeKeepsWhenItWasMadeOnTheHandheldAndWhenItArrived) {
    // Seconds from the made time to the received time of the journal row of an operation;
    // -1 when the row has no made time.
    auto gap = [&](const std::string& table, int id) {
        // DATEDIFF gives NULL when the made time is missing, and scalar() turns that into -1.
        return scalar("SELECT DATEDIFF(SECOND FROM FEITO_EM TO MOMENTO) FROM " + table +
                      " WHERE ID_OPERACAO = '" + uuid(id) + "'");
    };
    struct Case {
        const char* what;
        std::optional<std::string> feitoEm;
        double minGap, maxGap; // -1: no made time kept
    };
    // The upper bounds leave room for the time the test itself takes: 300 seconds for a change
    // made an hour ago, 2 for the clock that runs ahead, whose time is replaced by that of
    // arrival. Where both bounds are -1 no made time may be kept, though the change itself is
    // still booked.
    const Case cases[] = {
        {"made an hour ago, without network", madeAt(-3600), 3600, 3600 + 300},
        {"no time sent (an older handheld)", std::nullopt, -1, -1},
        {"a clock ahead: taken as received", madeAt(86400), 0, 2},
        {"a clock reset to 1970: ignored", std::string("1970-01-01T00:00:05Z"), -1, -1},
        {"not a time: ignored, the change stands", std::string("ontem"), -1, -1},
        {"no zone: ignored", std::string("2026-12-17T23:16:34"), -1, -1},
    };
    // Quantity changes get the ids 901 to 906 and price changes the same numbers plus 100, so each
    // case finds its own two rows.
    int id = 900;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++id;
        httplib::Params qtde{{"CODIGO", "000015"},
                             {"QTDE", "1"},
                             {"QTD_ATUAL", "0"},
                             {"MOVIMENTO", "ENTRADA"},
                             {"ID_OPERACAO", uuid(id)}};
        httplib::Params preco{
            {"CODIGO", "000015"}, {"PRECOVENDA", "12,5"}, {"ID_OPERACAO", uuid(id + 100)}};
        if (c.feitoEm) {
            qtde.emplace("FEITO_EM", *c.feitoEm);
            preco.emplace("FEITO_EM", *c.feitoEm);
        }
        const std::string booked = ok(kAna, "AlterarQtde", qtde);
        // The reply is the product's row, as without the field.
        EXPECT_EQ(booked.rfind("{\"PARAMS\":[null], \"RESULT\":[[{", 0), 0u) << booked;
        EXPECT_EQ(ok(kAna, "AlterarPreco", preco),
                  "{\"PARAMS\":[null], \"RESULT\":[{\"MESSAGE\":\"OK\",  \"RESULT\":\"OK\"}]}");
        // A change of quantity and a change of price go to the same journal table, and both must
        // follow the same rule for the made time.
        for (const int operation : {id, id + 100}) {
            const double seconds = gap("TALLYRA_MOVIMENTO", operation);
            EXPECT_GE(seconds, c.minGap) << operation;
            EXPECT_LE(seconds, c.maxGap) << operation;
        }
    }

    // A count entry made an hour ago lists at its made time.
    ok(kGerente, "contagemAbrir", {{"NOME", "Balanço"}, {"CEGA", "0"}});
    httplib::Params lida = entry("CODIGO", "15", "3", "Depósito", 950);
    lida.emplace("FEITO_EM", madeAt(-3600));
    ok(kAna, "RegistrarContagem", lida);
    const double seconds = gap("TALLYRA_CONTAGEM_ITEM", 950);
    EXPECT_GE(seconds, 3600);
    EXPECT_LE(seconds, 3600 + 300);
    const std::string listed = ok(kAna, "listarContagem", {});
    // Just the hours and minutes are compared, in this machine's local time, although the handheld
    // sent the moment in UTC.
    EXPECT_NE(listed.find("\"HORA\": \"" + madeAt(-3600, true).substr(0, 5)), std::string::npos)
        << listed;
}

TEST_P(ContagemTest, ADatabaseOfAnOlderVersionGetsTheMadeTimeColumns) {
    // This change puts a row into the journal before the column is taken away, so the upgrade has
    // to work on a table that is not empty.
    ok(kAna, "AlterarQtde",
       {{"CODIGO", "15"}, {"QTDE", "1"}, {"QTD_ATUAL", "0"}, {"MOVIMENTO", "ENTRADA"}});
    ok(kGerente, "contagemAbrir", {{"NOME", "Balanço"}, {"CEGA", "0"}});
    // The service is stopped before the columns are dropped, and the restart below has to bring
    // them back.
    setup.reset();
    {
        // The tables as an older version made them.
        tallyra::db::Connection c(db->params());
        for (const char* table :
             {"TALLYRA_MOVIMENTO", "TALLYRA_CONTAGEM_ITEM", "TALLYRA_CONTAGEM_DESCONHECIDO"}) {
            tallyra::db::Query drop(c);
            drop.addLine(std::string("ALTER TABLE ") + table + " DROP FEITO_EM");
            drop.execute();
        }
    }
    restartService(usersSection());
    httplib::Params qtde{{"CODIGO", "15"},         {"QTDE", "1"},
                         {"QTD_ATUAL", "0"},       {"MOVIMENTO", "ENTRADA"},
                         {"ID_OPERACAO", uuid(1)}, {"FEITO_EM", madeAt(-60)}};
    ok(kAna, "AlterarQtde", qtde);
    httplib::Params lida = entry("CODBARRA", "000", "1", "", 2); // a code nobody has
    lida.emplace("FEITO_EM", madeAt(-60));
    EXPECT_EQ(refused(kAna, "RegistrarContagem", lida).substr(0, 3), "404");
    lida = entry("CODIGO", "15", "1", "", 3);
    lida.emplace("FEITO_EM", madeAt(-60));
    ok(kAna, "RegistrarContagem", lida);
    // One request above wrote to each of the three tables. The made time lies 60 seconds back, so
    // a smaller gap, or the -1 for no time at all, means that the column was not filled.
    for (const auto& [table, id] :
         {std::pair{"TALLYRA_MOVIMENTO", 1}, std::pair{"TALLYRA_CONTAGEM_DESCONHECIDO", 2},
          std::pair{"TALLYRA_CONTAGEM_ITEM", 3}}) {
        SCOPED_TRACE(table);
        EXPECT_GE(scalar(std::string("SELECT DATEDIFF(SECOND FROM FEITO_EM TO MOMENTO) FROM ") +
                         table + " WHERE ID_OPERACAO = '" + uuid(id) + "'"),
                  60);
    }
}

TEST_P(ContagemTest, AnApplyAsksFirstWhileACountersHandheldIsSilentSinceTheirLastEntry) {
    ok(kGerente, "contagemAbrir", {{"NOME", "Balanço"}, {"CEGA", "0"}});
    ok(kAna, "RegistrarContagem", entry("CODIGO", "15", "4", "Depósito", 1));
    ok(kBia, "RegistrarContagem", entry("CODIGO", "15", "2", "Depósito", 2));
    // Bia's handheld is heard from again (any request); Ana's is not.
    ok(kBia, "listarContagem", {});
    const double before = stockOf(15);

    // The question lists the silent counters without trying to apply. Bia made an entry too but
    // sent another request after it, so ana is the only one named.
    const std::string silent = ok(kGerente, "contagemSemNoticias", {{"ID", "1"}});
    EXPECT_TRUE(std::regex_match(
        silent, std::regex("\\{\"ID\": 1, \"QUANTOS\": 1, \"CONTADORES\": \"ana \\(última leitura "
                           "recebida em \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d\\)\"\\}")))
        << silent;
    // The refusal has to leave everything as it was: the stock is compared below, and the count
    // must still be open to entries.
    const std::string refusal = refused(kGerente, "contagemAplicar", {{"ID", "1"}});
    EXPECT_EQ(refusal.rfind("409 Coletores sem notícias desde a última leitura: ana (última "
                            "leitura recebida em ",
                            0),
              0u)
        << refusal;
    EXPECT_NE(refusal.find("(SEM_AGUARDAR=1)"), std::string::npos) << refusal;
    EXPECT_EQ(refusal.find("bia ("), std::string::npos) << refusal; // only ana is named
    EXPECT_DOUBLE_EQ(stockOf(15), before);
    EXPECT_EQ(ok(kAna, "contagemAberta", {}),
              "{\"ID\": 1, \"NOME\": \"Balanço\", \"CEGA\": false, \"GERENTE\": false}");

    // Ana's handheld comes back (the question above was a request of hers): nothing to ask.
    EXPECT_EQ(ok(kGerente, "contagemSemNoticias", {{"ID", "1"}}),
              "{\"ID\": 1, \"QUANTOS\": 0, \"CONTADORES\": \"\"}");
    // A new entry makes ana silent again, even though she was heard from a moment ago: what counts
    // is whether a request came after the latest entry.
    ok(kAna, "RegistrarContagem", entry("CODIGO", "16", "1", "", 3));
    // Silent again after a later entry; the manager applies all the same.
    EXPECT_EQ(refused(kGerente, "contagemAplicar", {{"ID", "1"}}).substr(0, 3), "409");
    ok(kGerente, "contagemAplicar", {{"ID", "1"}, {"SEM_AGUARDAR", "1"}});
    // Product 15 was counted as 4 + 2, and both entries are in the result although ana's handheld
    // was silent.
    EXPECT_DOUBLE_EQ(stockOf(15), 6);
    EXPECT_EQ(refused(kAna, "RegistrarContagem", entry("CODIGO", "15", "1", "", 4)),
              "409 Nenhuma contagem aberta.");
}

// Each test above runs once for every case that plainHttpCases returns, and serviceCaseName gives
// the runs their names.
INSTANTIATE_TEST_SUITE_P(Backends, ContagemTest, ::testing::ValuesIn(plainHttpCases()),
                         serviceCaseName);

} // namespace
} // namespace tallyra::testing
