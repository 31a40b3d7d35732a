#include "tests/server/app/ServiceFixture.h"

#include "server/db/Connection.h"
#include "server/db/Query.h"
#include "server/service/LoginThrottle.h"
#include "server/service/PasswordHash.h"
#include "server/service/SchedulingPolicy.h"
#include "server/text/Base64.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include <openssl/ssl.h>

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace tallyra::testing {
namespace {

constexpr const char* kAcucarRow =
    "{\"CODIGO\": 16, \"DESCRICAO\": \"A\\u00C7\\u00DACAR UNI\\u00C3O 1KG\", \"PRECOVENDA\": 0, "
    "\"CODBARRA\": null, \"QTD_ATUAL\": -2, \"PRECOCUSTO\": 0}";
constexpr const char* kFeijaoRow =
    "{\"CODIGO\": 17, \"DESCRICAO\": \"FEIJ\\u00C3O 50\\u0025 OFF\", \"PRECOVENDA\": 7.99, "
    "\"CODBARRA\": \"7896006700012\", \"QTD_ATUAL\": 1.5, \"PRECOCUSTO\": 5.1}";
constexpr const char* kOkReply = "{\"PARAMS\":[null], \"RESULT\":[{\"MESSAGE\":\"OK\",  "
                                 "\"RESULT\":\"OK\"}]}";

using ProtocolTest = ServiceFixture;

TEST_P(ProtocolTest, ListingRepliesWithExactBytes) {
    auto res = post("/listarProduto", "codigo=0&termo_busca=FEIJ&pagina=1&camerabarras=ALFA");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(res->body.size()));
    EXPECT_FALSE(res->has_header("Access-Control-Allow-Origin"));
    EXPECT_EQ(res->body, std::string("[") + kFeijaoRow + "]");

    // Whole first page: one row per barcode, none for code 0, ordered by description.
    const std::string all = listPage("");
    EXPECT_EQ(all.rfind(std::string("[") + kAcucarRow + ", {\"CODIGO\": 15", 0), 0u) << all;
    EXPECT_NE(all.find("7891000100103"), std::string::npos);
    EXPECT_NE(all.find("7891000100110"), std::string::npos);
    EXPECT_EQ(all.find("GEN\\u00C9RICO"), std::string::npos);
    EXPECT_EQ(all.find("7890000000000"), std::string::npos);
}

TEST_P(ProtocolTest, SearchModes) {
    struct Case {
        const char* body;
        const char* expected; // exact body, or nullptr when only the count matters
        std::size_t rows;
    } cases[] = {
        {"termo_busca=7896006700012&camerabarras=NUMEROS", nullptr, 1},
        {"termo_busca=7896006700012&camerabarras=numeros", "[]", 0}, // lower case: description
        {"termo_busca=789600670001&camerabarras=NUMEROS", "[]", 0},  // equality, not LIKE
        {"termo_busca=%20%20FEIJ%C3%83O%20&pagina=1", nullptr, 1},   // trimmed, UTF-8 escapes
        {"termo_busca=A_B", nullptr, 1},                             // "_" is LIKE's wildcard
        {"termo_busca=50%25", nullptr, 3}, // "%" too: FEIJÃO 50% and both CAFÉ 500G rows
        {"termo_busca=%25", nullptr, 5},   // matches every row
        {"termo_busca=NADA+DISSO", "[]", 0},
        {"termo_busca=&camerabarras=NUMEROS", nullptr, 5}, // empty term: no filter at all
    };
    for (const auto& c : cases) {
        const std::string body = listPage(c.body);
        if (c.expected) {
            EXPECT_EQ(body, c.expected) << c.body;
        }
        std::size_t rows = 0;
        for (std::size_t at = body.find("\"CODIGO\""); at != std::string::npos;
             at = body.find("\"CODIGO\"", at + 1))
            ++rows;
        EXPECT_EQ(rows, c.rows) << c.body << " -> " << body;
    }
}

TEST_P(ProtocolTest, PageArithmetic) {
    // Twenty-five more products so there are three pages.
    std::vector<std::string> inserts;
    for (int i = 0; i < 25; ++i)
        inserts.push_back("INSERT INTO PRODUTO (CODIGO, DESCRICAO, QTD_ATUAL) VALUES (" +
                          std::to_string(100 + i) + ", 'ZZ ITEM " + (i < 10 ? "0" : "") +
                          std::to_string(i) + "', 1)");
    db->exec(inserts);
    const std::string first = listPage("pagina=1");
    for (const char* page : {"pagina=0", "pagina=", "pagina=-3", "", "pagina=+1", "pagina=%201%20"})
        EXPECT_EQ(listPage(page), first) << page;
    // 5 fixture rows + 25: page 2 starts at the sixth ZZ item, page 4 is empty.
    EXPECT_EQ(listPage("pagina=2").find("{\"CODIGO\": 105,"), 1u);
    EXPECT_EQ(listPage("pagina=3").find("{\"CODIGO\": 115,"), 1u);
    EXPECT_EQ(listPage("pagina=4"), "[]");
    EXPECT_EQ(listPage("pagina=2&pagina=4"), listPage("pagina=2")); // first value wins
    EXPECT_EQ(listPage("PAGINA=2"), listPage("pagina=2"));          // names ignore case

    for (const char* bad : {"pagina=x", "pagina=1.5", "pagina=99999999999"}) {
        auto res = post("/listarProduto", bad);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 500) << bad;
        EXPECT_NE(res->body.find("não é um valor inteiro válido"), std::string::npos) << res->body;
        EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");
    }
}

TEST_P(ProtocolTest, RoutingAcceptsEveryMethodAndCaseAndOneTrailingSlash) {
    const std::string expected = listPage("");
    auto c = client();
    for (const char* path : {"/listarProduto", "/LISTARPRODUTO", "/listarproduto/"}) {
        auto post = c->Post(path, "", "application/x-www-form-urlencoded");
        ASSERT_TRUE(post);
        EXPECT_EQ(post->body, expected) << path;
        auto get = c->Get(path);
        ASSERT_TRUE(get);
        EXPECT_EQ(get->body, expected) << path;
        auto put = c->Put(path, "", "application/x-www-form-urlencoded");
        ASSERT_TRUE(put);
        EXPECT_EQ(put->body, expected) << path;
    }
    for (const char* path : {"/nada", "/x/listarProduto", "/listarProduto//", "/index.html",
                             "/../etc/passwd", "//listarProduto"}) {
        auto res = c->Get(path);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 404) << path;
        EXPECT_EQ(res->body, "Event not found...") << path;
    }
    auto root = c->Get("/");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->status, 200);
    EXPECT_EQ(root->get_header_value("Content-Type").rfind("text/html", 0), 0u);
    EXPECT_NE(root->body.find("online"), std::string::npos);
}

TEST_P(ProtocolTest, CredentialsAreCheckedBeforeAnyEventRuns) {
    struct Case {
        const char* user;
        const char* password;
    } cases[] = {
        {nullptr, nullptr}, {kUser, "errada"}, {"outro", kPassword}, {"", ""}, {kUser, ""}};
    for (const auto& c : cases) {
        auto cli = client(false);
        if (c.user)
            cli->set_basic_auth(c.user, c.password);
        auto res = cli->Post("/AlterarPreco", "CODIGO=000015&PRECOVENDA=99",
                             "application/x-www-form-urlencoded");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 401) << (c.user ? c.user : "(none)");
        EXPECT_EQ(res->get_header_value("WWW-Authenticate").rfind("Basic", 0), 0u);
    }
    EXPECT_DOUBLE_EQ(priceOf(15), 12.5);

    // A service without a usable password refuses everyone rather than running open.
    restartService(std::string("[Servico]\nUser_Name=") + kUser + "\nPassword=texto-plano\n");
    auto res = post("/listarProduto", "");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 401);
}

TEST_P(ProtocolTest, EachUserSignsInWithOwnPasswordAndARemovedUserIsRefused) {
    using tallyra::service::PasswordHash;
    const std::string maria = "maria=" + PasswordHash::make("flor-de-lis", 1000) + "\n";
    const std::string jose = "José Silva=" + PasswordHash::make("cafe com leite", 1000) + "\n";
    auto status = [&](const std::string& user, const std::string& password) {
        auto c = client(false);
        c->set_basic_auth(user, password);
        auto res = c->Post("/listarProduto", "", "application/x-www-form-urlencoded");
        return res ? res->status : 0;
    };
    restartService(serviceSection() + "[Usuarios]\n" + maria + jose);
    EXPECT_EQ(status(kUser, kPassword), 200);
    EXPECT_EQ(status("maria", "flor-de-lis"), 200);
    EXPECT_EQ(status("José Silva", "cafe com leite"), 200);
    EXPECT_EQ(status("maria", "cafe com leite"), 401); // another user's password
    EXPECT_EQ(status("MARIA", "flor-de-lis"), 401);    // names are exact

    restartService(serviceSection() + "[Usuarios]\n" + maria);
    EXPECT_EQ(status("José Silva", "cafe com leite"), 401);
    EXPECT_EQ(status("maria", "flor-de-lis"), 200);
}

// Every accepted change leaves one journal row: who, from where, what was sent, before and
// after. Refused requests and unknown products leave none.
TEST_P(ProtocolTest, JournalRecordsEachAcceptedChange) {
    using tallyra::service::PasswordHash;
    restartService(serviceSection() + "[Usuarios]\nmaria=" + PasswordHash::make("flor", 1000) +
                   "\n");
    auto maria = client(false);
    maria->set_basic_auth("maria", "flor");
    auto form = [](httplib::Client& c, const char* path, const char* body) {
        auto res = c.Post(path, body, "application/x-www-form-urlencoded");
        return res ? res->status : 0;
    };
    EXPECT_EQ(form(*maria, "/AlterarQtde", "CODIGO=000015&QTDE=3&QTD_ATUAL=10&MOVIMENTO=SAIDA"),
              200);
    EXPECT_EQ(form(*client(), "/AlterarPreco", "CODIGO=000015&PRECOVENDA=13%2C9"), 200);
    EXPECT_EQ(
        form(*client(), "/AlterarQtde", "CODIGO=000017&QTDE=0,5&QTD_ATUAL=1&MOVIMENTO=ENTRADA"),
        200);
    // Not journaled: refused, unknown product, unknown movement.
    EXPECT_EQ(form(*maria, "/AlterarQtde", "CODIGO=000015&QTDE=x&QTD_ATUAL=10&MOVIMENTO=SAIDA"),
              500);
    EXPECT_EQ(form(*maria, "/AlterarQtde", "CODIGO=999999&QTDE=1&QTD_ATUAL=1&MOVIMENTO=SAIDA"),
              404);
    EXPECT_EQ(form(*maria, "/AlterarQtde", "CODIGO=000015&QTDE=1&QTD_ATUAL=1&MOVIMENTO=AJUSTE"),
              500);

    EXPECT_EQ(journalRows(), (std::vector<std::string>{
                                 "maria|127.0.0.1|000015|SAIDA|3|10|7|",
                                 std::string(kUser) + "|127.0.0.1|000015|PRECO|13.9|12.5|13.9|",
                                 std::string(kUser) + "|127.0.0.1|000017|ENTRADA|0.5|1.5|2|",
                             }));
}

// A save whose reply was lost is sent again with the same operation id: applied once, however
// many times and however many at once it arrives.
TEST_P(ProtocolTest, RepeatedOperationIdChangesOnce) {
    const std::string id = "6f1c2a3e-9b7d-4c1e-8f00-123456789abc";
    const std::string booking =
        "CODIGO=000018&QTDE=2&QTD_ATUAL=0&MOVIMENTO=ENTRADA&ID_OPERACAO=" + id;
    std::atomic<int> notOk{0};
    std::vector<std::string> replies(8);
    for (int round = 0; round < 3; ++round) {
        std::vector<std::thread> clients;
        for (int t = 0; t < 8; ++t)
            clients.emplace_back([&, t] {
                auto res =
                    client()->Post("/AlterarQtde", booking, "application/x-www-form-urlencoded");
                if (!res || res->status != 200)
                    ++notOk;
                else
                    replies[t] = res->body;
            });
        for (auto& c : clients)
            c.join();
    }
    EXPECT_EQ(notOk, 0);
    EXPECT_DOUBLE_EQ(stockOf(18), 2);
    for (const auto& r : replies)
        EXPECT_NE(r.find("\"QTD_ATUAL\": 2"), std::string::npos) << r; // the row as it is now
    EXPECT_EQ(journalRows().size(), 1u);

    // The same id for another change is the client's fault: 409, nothing changes.
    for (const std::string& other :
         {"CODIGO=000018&QTDE=3&QTD_ATUAL=0&MOVIMENTO=ENTRADA&ID_OPERACAO=" + id,
          "CODIGO=000018&QTDE=2&QTD_ATUAL=0&MOVIMENTO=SAIDA&ID_OPERACAO=" + id,
          "CODIGO=000015&QTDE=2&QTD_ATUAL=0&MOVIMENTO=ENTRADA&ID_OPERACAO=" + id}) {
        auto res = post("/AlterarQtde", other);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 409) << other;
        EXPECT_NE(res->body.find(id), std::string::npos) << res->body;
    }
    auto price = post("/AlterarPreco", "CODIGO=000018&PRECOVENDA=5&ID_OPERACAO=" + id);
    ASSERT_TRUE(price);
    EXPECT_EQ(price->status, 409);
    EXPECT_DOUBLE_EQ(stockOf(18), 2);
    EXPECT_DOUBLE_EQ(stockOf(15), 10);
    EXPECT_DOUBLE_EQ(priceOf(18), 4);

    // Prices the same way; a malformed id is refused; without an id every save counts.
    const std::string priceId = "0f1c2a3e-9b7d-4c1e-8f00-123456789abc";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(
            post("/AlterarPreco", "CODIGO=000018&PRECOVENDA=4,5&ID_OPERACAO=" + priceId)->status,
            200);
    EXPECT_EQ(
        post("/AlterarQtde", "CODIGO=000018&QTDE=1&QTD_ATUAL=0&MOVIMENTO=SAIDA&ID_OPERACAO=123")
            ->status,
        400);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(post("/AlterarQtde", "CODIGO=000018&QTDE=1&QTD_ATUAL=0&MOVIMENTO=SAIDA")->status,
                  200);
    EXPECT_DOUBLE_EQ(stockOf(18), 0);
    EXPECT_DOUBLE_EQ(priceOf(18), 4.5);
    EXPECT_EQ(journalRows().size(), 4u);
}

// Two servers on one database (a shop with two back-office machines): the unique index on the
// operation id keeps a save that reaches both from booking twice; plain bookings add up.
TEST_P(ProtocolTest, TwoServersOnOneDatabaseBookAnOperationOnce) {
    if (backend() != Backend::Server)
        GTEST_SKIP() << "two servers share a database through the Firebird server";
    tallyra::app::ServerSetup second(
        tallyra::app::SetupOptions{dir / "ServerTallyra.ini", "127.0.0.1", 0, 0});
    ASSERT_EQ(second.CarregarConfig(), "OK");
    // Both present the one certificate kept beside the file.
    EXPECT_EQ(second.fingerprint(), setup->fingerprint());
    second.setActive(true);
    const tallyra::app::ServerSetup* servers[2] = {setup.get(), &second};

    std::atomic<int> failures{0};
    for (int round = 0; round < 10; ++round) {
        const std::string id = "7a1c2a3e-9b7d-4c1e-8f00-" + std::to_string(100000000000 + round);
        std::vector<std::thread> clients;
        for (int t = 0; t < 6; ++t)
            clients.emplace_back([&, t] {
                auto c = clientOf(*servers[t % 2]);
                auto res =
                    c->Post("/AlterarQtde",
                            "CODIGO=000018&QTDE=1&QTD_ATUAL=0&MOVIMENTO=ENTRADA&ID_OPERACAO=" + id,
                            "application/x-www-form-urlencoded");
                failures += !res || res->status != 200;
                // Plain bookings from both servers at the same time.
                res = c->Post("/AlterarQtde", "CODIGO=000016&QTDE=1&QTD_ATUAL=0&MOVIMENTO=SAIDA",
                              "application/x-www-form-urlencoded");
                failures += !res || res->status != 200;
            });
        for (auto& c : clients)
            c.join();
    }
    EXPECT_EQ(failures, 0);
    EXPECT_DOUBLE_EQ(stockOf(18), 10);        // 0 + one booking per id
    EXPECT_DOUBLE_EQ(stockOf(16), -2 - 60.0); // every plain booking
    EXPECT_EQ(journalRows().size(), 70u);
}

TEST_P(ProtocolTest, MalformedOrOversizedRequestsChangeNothing) {
    struct Case {
        std::string body;
        int status;
    } cases[] = {
        {"CODIGO=000015&PRECOVENDA=%ZZ", 400},
        {"CODIGO=000015&PRECOVENDA=5%", 400},
        {"CODIGO=000015&PRECOVENDA=5%C3", 400}, // cut UTF-8 sequence
        {"CODIGO=000015&PRECOVENDA=" + std::string(2 * 1024 * 1024, '9'), 413},
        {"CODIGO=000015", 500}, // PRECOVENDA missing
        {"PRECOVENDA=1", 500},  // CODIGO missing
        {"CODIGO=000015&PRECOVENDA=abc", 500},
    };
    for (const auto& c : cases) {
        auto res = post("/AlterarPreco", c.body);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status) << c.body.substr(0, 60) << " -> " << res->body;
    }
    EXPECT_DOUBLE_EQ(priceOf(15), 12.5);
    auto missing = post("/AlterarPreco", "CODIGO=000015");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->body, "Invalid RESTDWParam");
}

TEST_P(ProtocolTest, AlterarPrecoSetsThePrice) {
    struct Case {
        const char* body;
        double stored;
    } cases[] = {
        {"CODIGO=000015&PRECOVENDA=13.9", 13.9},
        {"CODIGO=000015&PRECOVENDA=14D25", 14.25}, // D stands for the decimal separator
        {"codigo=000015&precovenda=+7", 7},
        {"CODIGO=000015&PRECOVENDA=8&PRECOVENDA=9", 8},
        {"CODIGO=15&PRECOVENDA=0", 0},
        // Fields a handheld sends that this server does not know are ignored, as newer
        // handhelds rely on with older servers.
        {"CODIGO=000015&PRECOVENDA=9&CAMPO_FUTURO=abc", 9},
    };
    for (const auto& c : cases) {
        auto res = post("/AlterarPreco", c.body);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200) << c.body << " -> " << res->body;
        EXPECT_EQ(res->body, kOkReply);
        EXPECT_DOUBLE_EQ(priceOf(15), c.stored) << c.body;
    }
    auto grouped = post("/AlterarPreco", "CODIGO=000015&PRECOVENDA=1.234%2C5");
    ASSERT_TRUE(grouped);
    EXPECT_EQ(grouped->status, 500);
}

TEST_P(ProtocolTest, AlterarQtdeBooksAgainstTheStoredStock) {
    auto res = post("/AlterarQtde", "CODIGO=000015&QTDE=3&QTD_ATUAL=10&MOVIMENTO=SAIDA");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << res->body;
    EXPECT_EQ(res->body,
              "{\"PARAMS\":[null], \"RESULT\":[[{\"CODIGO\": 15, \"DESCRICAO\": "
              "\"CAF\\u00C9\\u002C 500G\", \"PR_VENDA\": 12.5, \"PR_CUSTO\": 8, \"QTD_ATUAL\": 7, "
              "\"UNIDADE\": null, \"ATIVO\": \"S\", \"DT_CADASTRO\": null}]]}");
    EXPECT_DOUBLE_EQ(stockOf(15), 7);

    // A stale listed stock no longer overwrites what happened since: 7 + 12 - 20 = -1.
    ASSERT_EQ(post("/AlterarQtde", "CODIGO=000015&QTDE=12&QTD_ATUAL=10&MOVIMENTO=ENTRADA")->status,
              200);
    ASSERT_EQ(post("/AlterarQtde", "CODIGO=000015&QTDE=20&QTD_ATUAL=999&MOVIMENTO=SAIDA")->status,
              200);
    EXPECT_DOUBLE_EQ(stockOf(15), -1);
}

// What the three operations refuse beyond their first form: a product nobody has (once
// answered as a success), a price that is empty, null or negative (once stored), a code in
// another form than digits (once read as another product), and values the database could not
// take or a person never meant (a barcode read into the quantity). Each is answered with a
// Portuguese text, never the database's, and changes nothing.
TEST_P(ProtocolTest, ChangesThatCannotBeRightAreRefusedAndChangeNothing) {
    const std::string aboveLimit = " acima do limite de 100.000: foi lido um código de barras no "
                                   "campo de quantidade?";
    struct Case {
        const char* path;
        std::string body;
        int status;
        std::string text;
    } const cases[] = {
        {"/AlterarPreco", "CODIGO=999999&PRECOVENDA=1", 404, "Produto 999999 não encontrado."},
        {"/AlterarQtde", "CODIGO=999999&QTDE=1&QTD_ATUAL=1&MOVIMENTO=SAIDA", 404,
         "Produto 999999 não encontrado."},
        {"/AlterarPreco", "CODIGO=000015&PRECOVENDA=", 500,
         "Informe PRECOVENDA: um preço vazio não é aceito."},
        {"/AlterarPreco", "CODIGO=000015&PRECOVENDA=null", 500,
         "Informe PRECOVENDA: um preço vazio não é aceito."},
        {"/AlterarPreco", "CODIGO=000015&PRECOVENDA=-1", 500,
         "PRECOVENDA não pode ser negativo: -1."},
        {"/AlterarPreco", "CODIGO=000015&PRECOVENDA=1e308", 500,
         "PRECOVENDA 1e308 acima do limite de 1.000.000.000."},
        {"/AlterarPreco", "CODIGO=1e3&PRECOVENDA=1", 500,
         "CODIGO inválido: 1e3 (somente dígitos)."},
        {"/AlterarPreco", "CODIGO=308.4&PRECOVENDA=1", 500,
         "CODIGO inválido: 308.4 (somente dígitos)."},
        {"/AlterarPreco", "CODIGO=abc&PRECOVENDA=1", 500,
         "CODIGO inválido: abc (somente dígitos)."},
        // A booking keeps the text it always failed with before its update.
        {"/AlterarQtde", "CODIGO=1e3&QTDE=1&QTD_ATUAL=1&MOVIMENTO=SAIDA", 500,
         "A consulta não contém instrução SQL"},
        {"/AlterarQtde", "CODIGO=000015&QTDE=7891234567890&QTD_ATUAL=10&MOVIMENTO=ENTRADA", 400,
         "Quantidade 7891234567890" + aboveLimit},
        {"/AlterarQtde", "CODIGO=000015&QTDE=1e308&QTD_ATUAL=10&MOVIMENTO=SAIDA", 400,
         "Quantidade 1e308" + aboveLimit},
        // Values the database could not take never bring its error back: a code beyond the
        // code column's range is no product's, and a search text longer than its column
        // matches nothing.
        {"/AlterarPreco", "CODIGO=99999999999&PRECOVENDA=1", 404,
         "Produto 99999999999 não encontrado."},
        // Again, on the statement now kept prepared (the engine words it otherwise).
        {"/AlterarPreco", "CODIGO=99999999999&PRECOVENDA=1", 404,
         "Produto 99999999999 não encontrado."},
        {"/AlterarQtde", "CODIGO=99999999999&QTDE=1&QTD_ATUAL=1&MOVIMENTO=SAIDA", 500,
         "A consulta não contém instrução SQL"},
        {"/listarProduto", "termo_busca=" + std::string(25, '7') + "&camerabarras=NUMEROS", 200,
         "[]"},
        {"/listarProduto", "termo_busca=" + std::string(130, 'A') + "&camerabarras=ALFA", 200,
         "[]"},
        {"/listarProduto", "pagina=99999999999999999", 500,
         "'99999999999999999' não é um valor inteiro válido"},
    };
    for (const Case& c : cases) {
        const std::string before = databaseSnapshot();
        auto res = post(c.path, c.body);
        ASSERT_TRUE(res) << c.body;
        EXPECT_EQ(res->status, c.status) << c.path << " " << c.body << " -> " << res->body;
        EXPECT_EQ(res->body, c.text) << c.path << " " << c.body;
        EXPECT_EQ(databaseSnapshot(), before) << c.path << " " << c.body;
    }
}

TEST_P(ProtocolTest, AlterarQtdeRefusesBadInputAndChangesNothing) {
    for (const char* body : {
             "CODIGO=000015&QTDE=3&QTD_ATUAL=10&MOVIMENTO=entrada",
             "CODIGO=000015&QTDE=3&QTD_ATUAL=10&MOVIMENTO=",
             "CODIGO=000015&QTDE=&QTD_ATUAL=10&MOVIMENTO=SAIDA",
             "CODIGO=000015&QTDE=1.234,5&QTD_ATUAL=10&MOVIMENTO=SAIDA", // grouping
             "CODIGO=000015&QTDE=1,2.5&QTD_ATUAL=10&MOVIMENTO=SAIDA",
             "CODIGO=000015&QTDE=3&QTD_ATUAL=&MOVIMENTO=SAIDA",
             "CODIGO=000015&QTDE=3&MOVIMENTO=SAIDA",
             "CODIGO=000015&QTDE=3D5&QTD_ATUAL=10&MOVIMENTO=SAIDA",
             "QTDE=3&QTD_ATUAL=10&MOVIMENTO=SAIDA",
             "CODIGO=abc&QTDE=3&QTD_ATUAL=10&MOVIMENTO=SAIDA",
         }) {
        auto res = post("/AlterarQtde", body);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 500) << body << " -> " << res->body;
        EXPECT_FALSE(res->body.empty());
    }
    EXPECT_DOUBLE_EQ(stockOf(15), 10);
}

TEST_P(ProtocolTest, BadQuantityIsRefusedWithItsOwnText) {
    struct Case {
        const char* body;
        const char* reply;
    } cases[] = {
        {"CODIGO=000015&QTDE=abc&QTD_ATUAL=10&MOVIMENTO=SAIDA",
         "'abc' não é um valor de ponto flutuante válido"},
        {"CODIGO=000015&QTDE=3&QTD_ATUAL=1.234,5&MOVIMENTO=SAIDA",
         "'1.234,5' não é um valor de ponto flutuante válido"},
        {"CODIGO=000015&QTDE=&QTD_ATUAL=10&MOVIMENTO=SAIDA",
         "'' não é um valor de ponto flutuante válido"},
    };
    for (const auto& c : cases) {
        auto res = post("/AlterarQtde", c.body);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 500) << c.body;
        EXPECT_EQ(res->body, c.reply) << c.body;
    }
    EXPECT_DOUBLE_EQ(stockOf(15), 10);
}

// Handhelds left in another region than the server's send their numbers with the other
// separator: both are read, whatever the region, while grouping stays refused.
TEST_P(ProtocolTest, NumbersInEitherDecimalForm) {
    struct Case {
        const char* qtde;
        int status;
        double stock; // of product 17 afterwards, from 1.5
    } cases[] = {
        {"1,5", 200, 3},      {"1.5", 200, 4.5},  {"0,25", 200, 4.75}, {"1.234,5", 500, 4.75},
        {"1,2.5", 500, 4.75}, {"2D5", 500, 4.75}, {"", 500, 4.75},     {"um", 500, 4.75},
    };
    for (const auto& c : cases) {
        auto res = post("/AlterarQtde", std::string("CODIGO=000017&QTD_ATUAL=1%2C5&QTDE=") +
                                            c.qtde + "&MOVIMENTO=ENTRADA");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status) << c.qtde << " -> " << res->body;
        EXPECT_DOUBLE_EQ(stockOf(17), c.stock) << c.qtde;
    }

    struct PriceCase {
        const char* preco;
        int status;
        double stored;
    } prices[] = {
        {"13,50", 200, 13.5},  {"13.25", 200, 13.25}, {"2D5", 200, 2.5}, {"", 500, 2.5},
        {"1.234,5", 500, 2.5}, {"1,2.5", 500, 2.5},   {"x", 500, 2.5},
    };
    for (const auto& c : prices) {
        auto res = post("/AlterarPreco", std::string("CODIGO=000017&PRECOVENDA=") + c.preco);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status) << c.preco << " -> " << res->body;
        EXPECT_DOUBLE_EQ(priceOf(17), c.stored) << c.preco;
    }
}

#ifndef _WIN32
// One request with Basic credentials from the loopback address `source`, over TLS when
// `secure`; answers the status, 0 when there was no reply.
int statusFrom(const char* source, int port, const std::string& user, const std::string& pass,
               bool secure) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    int status = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        const std::string encoded = tallyra::text::encodeBase64(user + ":" + pass);
        const std::string request = "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                                    "Authorization: Basic " +
                                    encoded + "\r\n\r\n";
        char reply[64] = {};
        if (!secure) {
            ::send(fd, request.data(), request.size(), 0);
            if (::recv(fd, reply, sizeof reply - 1, MSG_WAITALL) > 12)
                status = std::atoi(reply + 9);
        } else {
            // Which certificate answers does not matter here, only how soon.
            static SSL_CTX* const context = SSL_CTX_new(TLS_client_method());
            SSL* ssl = SSL_new(context);
            SSL_set_fd(ssl, fd);
            int got = 0;
            if (SSL_connect(ssl) == 1 &&
                SSL_write(ssl, request.data(), static_cast<int>(request.size())) > 0) {
                for (int n;
                     got < 13 && (n = SSL_read(ssl, reply + got,
                                               static_cast<int>(sizeof reply) - 1 - got)) > 0;)
                    got += n;
            }
            if (got > 12)
                status = std::atoi(reply + 9);
            SSL_free(ssl);
        }
    }
    ::close(fd);
    return status;
}

// Each wrong password costs a full hash; a client guessing passwords from one address must
// not take the server's cores from the handhelds at other addresses. Once its address is held
// back, its guesses are refused without a hash (counted by the service), while the right
// password from another address is let in throughout. How long the others wait during such a
// flood is a figure of bench_password_flood.
TEST_P(ProtocolTest, PasswordGuessesFromOneAddressDoNotSlowOthers) {
    using tallyra::service::LoginThrottle;
    restartService(serviceSection(tallyra::service::PasswordHash::kDefaultIterations));
    ASSERT_EQ(statusFrom("127.0.0.2", port, kUser, kPassword, secure()),
              200); // verified once, remembered
    const auto before = setup->serviceCounters();
    const auto start = std::chrono::steady_clock::now();

    constexpr int kGuessers = 8;
    constexpr int kGuessesEach = 60;
    std::atomic<int> guesses{0}, wronglyAccepted{0}, othersRefused{0};
    std::atomic<bool> flooding{true};
    std::vector<std::thread> flood;
    for (int t = 0; t < kGuessers; ++t) {
        flood.emplace_back([&] {
            // Over HTTPS a guesser keeps its connection, as a real one would.
            std::unique_ptr<httplib::Client> kept;
            if (secure()) {
                kept = client(false);
                kept->set_keep_alive(true);
                kept->set_basic_auth(kUser, "chute");
            }
            for (int i = 0; i < kGuessesEach; ++i) {
                int status = 0;
                if (kept) {
                    auto res = kept->Get("/");
                    status = res ? res->status : 0;
                } else {
                    status = statusFrom("127.0.0.1", port, kUser, "chute", false);
                }
                wronglyAccepted += status != 401;
                ++guesses;
            }
        });
    }
    std::thread other([&] {
        while (flooding)
            othersRefused += statusFrom("127.0.0.2", port, kUser, kPassword, secure()) != 200;
    });
    for (auto& t : flood)
        t.join();
    flooding = false;
    other.join();
    const auto after = setup->serviceCounters();
    const auto pauses = (std::chrono::steady_clock::now() - start) / LoginThrottle::kPause + 1;

    EXPECT_EQ(guesses, kGuessers * kGuessesEach);
    EXPECT_EQ(wronglyAccepted, 0);
    EXPECT_EQ(othersRefused, 0) << "the right password from another address";
    const auto hashes = after.passwordHashes - before.passwordHashes;
    const auto throttled = after.throttledRefusals - before.throttledRefusals;
    // A few checks per pause at most; every other guess refused without a hash.
    EXPECT_LE(hashes, static_cast<std::uint64_t>(2 * LoginThrottle::kChecksPerWindow * pauses));
    EXPECT_GT(throttled, 0u);
    EXPECT_GE(hashes + throttled, static_cast<std::uint64_t>(guesses) / 2)
        << "guesses of one pair may join a check under way; most are refused on their own";
}
#endif

TEST_P(ProtocolTest, ConcurrentBookingsAddUpExactly) {
    constexpr int kClients = 8;
    constexpr int kBookingsEach = 15;
    std::atomic<int> failures{0};
    std::atomic<int> badListings{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kClients; ++t) {
        threads.emplace_back([&, t] {
            auto c = client();
            for (int i = 0; i < kBookingsEach; ++i) {
                // Even clients book ENTRADA 2, odd ones SAIDA 1, all from the same stale stock.
                const std::string body = std::string("CODIGO=000018&QTDE=") + (t % 2 ? "1" : "2") +
                                         "&QTD_ATUAL=0&MOVIMENTO=" + (t % 2 ? "SAIDA" : "ENTRADA");
                auto res = c->Post("/AlterarQtde", body, "application/x-www-form-urlencoded");
                if (!res || res->status != 200)
                    ++failures;
                auto list = c->Post("/listarProduto", "termo_busca=LEITE",
                                    "application/x-www-form-urlencoded");
                if (!list || list->status != 200 || list->body.rfind("[{\"CODIGO\": 18,", 0) != 0) {
                    ++badListings;
                    ADD_FAILURE() << "listing: "
                                  << (list ? std::to_string(list->status) + " " +
                                                 list->body.substr(0, 300)
                                           : httplib::to_string(list.error()));
                }
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(badListings, 0);
    EXPECT_DOUBLE_EQ(stockOf(18),
                     (kClients / 2) * kBookingsEach * 2.0 - (kClients / 2) * kBookingsEach * 1.0);
}

TEST_P(ProtocolTest, LostDatabaseConnectionFailsOnceThenReconnects) {
    ASSERT_EQ(post("/listarProduto", "")->status, 200);
    {
        // Another attachment cuts the service's one, as a server restart would.
        tallyra::db::Connection admin(db->params());
        tallyra::db::Query kill(admin);
        kill.addLine("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
        kill.execute();
    }
    auto failed = post("/listarProduto", "");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, 500);
    auto again = post("/listarProduto", "");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200) << again->body;
    EXPECT_EQ(again->body.rfind(std::string("[") + kAcucarRow, 0), 0u);
}

TEST_P(ProtocolTest, SwitchedOffServiceRefusesConnections) {
    setup->setActive(false);
    auto c = client();
    c->set_connection_timeout(2);
    auto res = c->Get("/");
    EXPECT_FALSE(res);
    setup->setActive(true);
    EXPECT_TRUE(setup->active());
}

// A booking that fails answers with the texts handhelds have always been shown, whatever the
// database said, and changes nothing.
TEST_P(ProtocolTest, AFailedBookingAnswersWithItsKnownTexts) {
    constexpr const char* kBeforeUpdate = "A consulta não contém instrução SQL";
    // Quantities the stock could not hold are refused before the update, as above the limit.
    const std::string aboveLimit = " acima do limite de 100.000: foi lido um código de barras no "
                                   "campo de quantidade?";
    struct Case {
        const char* body;
        int status;
        std::string reply;
    } cases[] = {
        {"CODIGO=000015&QTDE=3&QTD_ATUAL=10&MOVIMENTO=AJUSTE", 500, kBeforeUpdate},
        {"CODIGO=000015&QTDE=3&QTD_ATUAL=10&MOVIMENTO=entrada", 500, kBeforeUpdate},
        {"QTDE=3&QTD_ATUAL=10&MOVIMENTO=SAIDA", 500, kBeforeUpdate},            // no CODIGO
        {"CODIGO=abc&QTDE=3&QTD_ATUAL=10&MOVIMENTO=SAIDA", 500, kBeforeUpdate}, // not digits
        {"CODIGO=000015&QTDE=1e300&QTD_ATUAL=10&MOVIMENTO=ENTRADA", 400,
         "Quantidade 1e300" + aboveLimit},
        {"CODIGO=000015&QTDE=99999999999999999&QTD_ATUAL=10&MOVIMENTO=SAIDA", 400,
         "Quantidade 99999999999999999" + aboveLimit},
    };
    for (const auto& c : cases) {
        auto res = post("/AlterarQtde", c.body);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status) << c.body;
        EXPECT_EQ(res->body, c.reply) << c.body;
    }
    EXPECT_DOUBLE_EQ(stockOf(15), 10);
    EXPECT_TRUE(journalRows().empty());
}

// The connection thread that runs the database jobs is scheduled as any other thread while it
// runs them, and does not preempt when woken again afterwards.
TEST_P(ProtocolTest, DatabaseJobsRunScheduledAsAnyOtherThread) {
#ifndef __linux__
    GTEST_SKIP() << "only Linux has such a setting";
#endif
    std::atomic<int> inJob = -1, afterJob = -1;
    setup->setActive(false); // the logger is set while no request can read it
    setup->setRequestLogger([&](const tallyra::service::RequestLogEntry&) {
        afterJob = tallyra::service::connectionThreadPrepared() ? 1 : 0;
    });
    setup->setActive(true);
    port = secure() ? setup->boundSecurePort() : setup->boundPort();
    // Told of the change inside its job, on the thread that runs it.
    setup->setJournalListener([&](const tallyra::events::JournalEntry&) {
        inJob = tallyra::service::connectionThreadPrepared() ? 1 : 0;
    });
    auto res = post("/AlterarQtde", "CODIGO=000015&QTDE=1&QTD_ATUAL=10&MOVIMENTO=ENTRADA");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << res->body;
    setup->setJournalListener({});
    EXPECT_EQ(inJob, 0);
    EXPECT_EQ(afterJob, 1);
    setup->setActive(false);
    setup->setRequestLogger({});
}

// A database error reaches the client as a Portuguese sentence and the operator's log with the
// engine's own text. Each request below meets an attachment cut by another one, as a database
// server restarted would leave it.
TEST_P(ProtocolTest, DatabaseErrorsAreToldInPortugueseAndLoggedInFull) {
    std::mutex logLock;
    std::vector<std::string> failures;
    setup->setActive(false); // the logger is set while no request can read it
    setup->setRequestLogger([&](const tallyra::service::RequestLogEntry& e) {
        std::lock_guard lock(logLock);
        if (!e.failure.empty())
            failures.push_back(e.path + " " + std::to_string(e.status) + " " +
                               tallyra::app::requestLogLine(e));
    });
    setup->setActive(true);
    port = secure() ? setup->boundSecurePort() : setup->boundPort();
    const std::string failed = "Erro no banco de dados: a operação não foi feita.";
    struct Case {
        const char* path;
        const char* body;
        int status;
        std::string text;
    } const cases[] = {
        {"/listarProduto", "", 500, failed},
        {"/AlterarPreco", "CODIGO=000015&PRECOVENDA=2", 500, failed},
        {"/contagemAberta", "", 503,
         "Banco de dados fora do ar: a operação não foi feita. Tente de novo em instantes."},
    };
    for (const Case& c : cases) {
        // Its attachment made (again: the previous case's cut may have met it first).
        if (post(c.path, c.body)->status != 200) {
            ASSERT_EQ(post(c.path, c.body)->status, 200) << c.path;
        }
        {
            tallyra::db::Connection admin(db->params());
            tallyra::db::Query kill(admin);
            kill.addLine(
                "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
            kill.execute();
        }
        std::size_t logged;
        {
            std::lock_guard lock(logLock);
            logged = failures.size();
        }
        auto res = post(c.path, c.body);
        ASSERT_TRUE(res) << c.path;
        EXPECT_EQ(res->status, c.status) << c.path << " -> " << res->body;
        EXPECT_EQ(res->body, c.text) << c.path;
        std::lock_guard lock(logLock);
        ASSERT_EQ(failures.size(), logged + 1) << c.path;
        // The engine's words are in the log, and the reply carries none of them.
        EXPECT_NE(failures.back().find(c.path), std::string::npos) << failures.back();
        EXPECT_EQ(failures.back().find(c.text), std::string::npos) << failures.back();
        EXPECT_GT(failures.back().size(), std::string(c.path).size() + 20) << failures.back();
    }
    EXPECT_DOUBLE_EQ(priceOf(15), 2);
    setup->setActive(false);
    setup->setRequestLogger({});
}

// The shop's guide is read in any browser on the shop's network, with no password; its pages
// lead to each other and show their pictures, and nothing beside it opens without one.
TEST_P(ProtocolTest, TheGuideIsServedToAnyBrowser) {
    auto browser = client(false);
    const auto first = browser->Get("/console/guia/");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(first->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(first->body.find("<title>Guia do Tallyra para a loja</title>"), std::string::npos);
    EXPECT_NE(first->body.find("href=\"contagem.html\""), std::string::npos);
    const auto count = browser->Get("/console/guia/contagem.html");
    ASSERT_TRUE(count);
    EXPECT_EQ(count->status, 200);
    EXPECT_NE(count->body.find("href=\"mensagens.html#na-contagem\""), std::string::npos);
    const auto picture = browser->Get("/console/guia/img/menu.png");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->status, 200);
    EXPECT_EQ(picture->get_header_value("Content-Type"), "image/png");
    EXPECT_EQ(picture->body.substr(1, 3), "PNG");
    for (const char* closed : {"/console/guia/../ServerTallyra.ini", "/console/guia/x.html",
                               "/listarProduto?CODIGO=15"}) {
        const auto res = browser->Get(closed);
        ASSERT_TRUE(res) << closed;
        EXPECT_NE(res->status, 200) << closed;
        EXPECT_EQ(res->body.find("ACHOCOLATADO"), std::string::npos) << closed;
    }
}

// The console opens to the managers of the file and to nobody else: a manager signs in through
// the form and the session's data answers; the handhelds' user, right password and all, is
// sent back to the form.
TEST_P(ProtocolTest, TheManagersOfTheFileSignInToTheConsole) {
    restartService(serviceSection() + "[Gerentes]\ncarla=" +
                   tallyra::service::PasswordHash::make("gerente1", 1000) + "\n");
    const std::string origin =
        (secure() ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port);
    auto browser = client(false);
    const auto page = browser->Get("/console/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("<title>Início — Tallyra</title>"), std::string::npos);
    struct Case {
        std::string form;
        std::string location;
    };
    for (const Case& c : {Case{std::string("usuario=") + kUser + "&senha=s3nha%3BForte",
                               "/console/entrar.html?erro=gerente"},
                          Case{"usuario=carla&senha=gerente1", "/console/"}}) {
        const auto reply = browser->Post("/console/entrar", {{"Origin", origin}}, c.form,
                                         "application/x-www-form-urlencoded");
        ASSERT_TRUE(reply) << c.form;
        EXPECT_EQ(reply->status, 303) << c.form;
        EXPECT_EQ(reply->get_header_value("Location"), c.location) << c.form;
    }
    const auto signedIn =
        browser->Post("/console/entrar", {{"Origin", origin}}, "usuario=carla&senha=gerente1",
                      "application/x-www-form-urlencoded");
    const std::string cookie = signedIn->get_header_value("Set-Cookie");
    const auto session =
        browser->Get("/console/api/sessao", {{"Cookie", cookie.substr(0, cookie.find(';'))}});
    ASSERT_TRUE(session);
    EXPECT_EQ(session->status, 200);
    EXPECT_EQ(session->body.find("{\"pessoa\":\"carla\",\"token\":\""), 0u) << session->body;
}

INSTANTIATE_TEST_SUITE_P(Backends, ProtocolTest, ::testing::ValuesIn(allServiceCases()),
                         serviceCaseName);

} // namespace
} // namespace tallyra::testing
