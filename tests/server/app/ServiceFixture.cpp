/*
 * Runs each test against its own seeded database, its own directory and a live service, then gives
 * it helpers to send requests and inspect the result. SetUp fills the database first, then
 * restartService writes the ini file from the database's parameters and starts the service on it.
 * Requests go through httplib clients, while the stock, price, journal and snapshot helpers read
 * the database over connections of their own, so they check what was stored and not what the
 * service reports.
 */
#include "tests/server/app/ServiceFixture.h"

#include "server/db/Connection.h"
#include "server/db/Query.h"
#include "server/json/RowsJson.h"

#include <fstream>
#include <sstream>

namespace tallyra::testing {

// The backend is the outer loop, so a backend's HTTP and HTTPS cases come next to each other; two
// backends would give four cases.
std::vector<ServiceCase> allServiceCases() {
    std::vector<ServiceCase> cases;
    for (const Backend backend : allBackends())
        for (const Transport transport : {Transport::Http, Transport::Https})
            cases.push_back({backend, transport});
    return cases;
}

// GoogleTest accepts only letters, digits and underscores in these names, hence "_Https" here
// where PrintTo writes "/HTTPS".
std::string serviceCaseName(const ::testing::TestParamInfo<ServiceCase>& info) {
    return std::string(backendName(info.param.backend)) +
           (info.param.transport == Transport::Https ? "_Https" : "_Http");
}

void ServiceFixture::SetUp() {
    TALLYRA_REQUIRE_BACKEND(backend());
    db = std::make_unique<TestDatabase>(
        backend(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The schema must exist before the inserts. The rows cover edge values: 16 has NULL prices and
    // negative stock, 17 and 18 contain % and _, which are wildcards in LIKE, and 15 has a comma
    // and two barcodes while 16 and 18 have none.
    createProductSchema(*db);
    // Descriptions sort as: AÇÚCAR < CAFÉ < FEIJÃO < LEITE < ÓLEO (code-point order).
    db->exec({
        "INSERT INTO PRODUTO (CODIGO, DESCRICAO, PR_VENDA, PR_CUSTO, QTD_ATUAL) VALUES "
        "(15, 'CAFÉ, 500G', 12.50, 8.00, 10)",
        "INSERT INTO PRODUTO (CODIGO, DESCRICAO, PR_VENDA, PR_CUSTO, QTD_ATUAL) VALUES "
        "(16, 'AÇÚCAR UNIÃO 1KG', NULL, NULL, -2)",
        "INSERT INTO PRODUTO (CODIGO, DESCRICAO, PR_VENDA, PR_CUSTO, QTD_ATUAL) VALUES "
        "(17, 'FEIJÃO 50% OFF', 7.99, 5.10, 1.5)",
        "INSERT INTO PRODUTO (CODIGO, DESCRICAO, PR_VENDA, PR_CUSTO, QTD_ATUAL) VALUES "
        "(18, 'LEITE A_B', 4.00, 3.00, 0)",
        "INSERT INTO PRODUTO (CODIGO, DESCRICAO, PR_VENDA, PR_CUSTO, QTD_ATUAL) VALUES "
        "(0, 'CAFÉ GENÉRICO', 1, 1, 1)",
        "INSERT INTO CODEAN (CODPROD, CODBARRA) VALUES (15, '7891000100103')",
        "INSERT INTO CODEAN (CODPROD, CODBARRA) VALUES (15, '7891000100110')",
        "INSERT INTO CODEAN (CODPROD, CODBARRA) VALUES (17, '7896006700012')",
        "INSERT INTO CODEAN (CODPROD, CODBARRA) VALUES (0, '7890000000000')",
    });
    dir = std::filesystem::temp_directory_path() /
          ("tallyra-service-" + std::string(backendName(backend())) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Files left by an interrupted run would otherwise be found by the new service. A
    // parameterised test's name contains a slash, so the path is nested and needs
    // create_directories.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    restartService(serviceSection());
}

// The hash is made from the same kPassword that clientOf sends in clear, so the two must keep
// using the same constants.
std::string ServiceFixture::serviceSection(int iterations) {
    return std::string("[Servico]\nUser_Name=") + kUser +
           "\nPassword=" + tallyra::service::PasswordHash::make(kPassword, iterations) + "\n";
}

void ServiceFixture::restartService(const std::string& section) {
    // The old service is destroyed before its file is overwritten and a new one is built.
    setup.reset();
    std::string ini = "[Banco de Dados]\n";
    for (const auto& [name, value] : db->params().items())
        ini += name + "=" + value + "\n";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // set-up reads it. The database keys must stay ahead of the section, whose header would
    // otherwise claim them.
    std::ofstream(dir / "ServerTallyra.ini", std::ios::binary) << ini << section;

    setup = std::make_unique<tallyra::app::ServerSetup>(
        tallyra::app::SetupOptions{dir / "ServerTallyra.ini", "127.0.0.1", 0, 0});
    ASSERT_EQ(setup->CarregarConfig(), "OK");
    ASSERT_FALSE(setup->fingerprint().empty()) << setup->serviceWarning();
    setup->setActive(true);
    // Both ports were requested as 0, so the real number is known only once the service is active
    // and may change at each restart.
    port = secure() ? setup->boundSecurePort() : setup->boundPort();
    ASSERT_NE(port, 0);
}

void ServiceFixture::TearDown() {
    // The service goes before the database it works on, and the directory last. dir is still empty
    // if SetUp stopped early, as TearDown runs even then.
    setup.reset();
    db.reset();
    if (!dir.empty())
        std::filesystem::remove_all(dir);
}

std::unique_ptr<httplib::Client> ServiceFixture::client(bool withCredentials) const {
    return clientOf(*setup, withCredentials);
}

std::unique_ptr<httplib::Client> ServiceFixture::clientOf(const tallyra::app::ServerSetup& other,
                                                          bool withCredentials) const {
    // The port comes from the other set-up but the certificate from this test's dir, so both
    // set-ups must share that directory.
    const int otherPort = secure() ? other.boundSecurePort() : other.boundPort();
    auto c = std::make_unique<httplib::Client>(
        (secure() ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(otherPort));
    if (secure()) {
        // Only the certificate the set-up made beside the test's file is trusted: a reply
        // from anything else fails the test.
        c->set_ca_cert_path((dir / "ServerTallyra.crt").string());
        c->enable_server_certificate_verification(true);
    }
    c->set_connection_timeout(5);
    c->set_read_timeout(30);
    if (withCredentials)
        c->set_basic_auth(kUser, kPassword);
    return c;
}

// Each call uses a new client, and the result owns its response, so it outlives that client. The
// body is sent as given: the caller does the form encoding.
httplib::Result ServiceFixture::post(const std::string& path, const std::string& body) const {
    return client()->Post(path, body, "application/x-www-form-urlencoded");
}

// Without a reply no failure is recorded here; the marker text goes back for the caller's
// comparison to catch. A status other than 200 is recorded, yet the body is still returned.
std::string ServiceFixture::listPage(const std::string& body) const {
    auto res = post("/listarProduto", body);
    if (!res)
        return "<no reply>";
    EXPECT_EQ(res->status, 200) << body << " -> " << res->body;
    return res->body;
}

double ServiceFixture::stockOf(int code) const {
    tallyra::db::Connection c(db->params());
    tallyra::db::Query q(c);
    q.addLine("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = :C");
    q.setInteger("C", code);
    q.open();
    // The call to next() also fetches the row, so it has to stay even if the check goes.
    EXPECT_TRUE(q.next());
    return q.value(0).number;
}

std::vector<std::string> ServiceFixture::journalRows() const {
    tallyra::db::Connection c(db->params());
    tallyra::db::Query q(c);
    q.addLine("SELECT USUARIO, CLIENTE, CODIGO, TIPO, VALOR, ANTES, DEPOIS, ID_OPERACAO");
    q.addLine("FROM TALLYRA_MOVIMENTO ORDER BY ID");
    q.open();
    std::vector<std::string> rows;
    // NULL becomes an empty field, distinct from "0". Default stream formatting drops trailing
    // zeros and keeps six significant digits: 12.50 gives "12.5" and 8.00 gives "8".
    auto number = [](const tallyra::db::Value& v) {
        if (v.isNull)
            return std::string();
        std::ostringstream out;
        out << v.number;
        return out.str();
    };
    while (q.next())
        rows.push_back(q.value(0).text + "|" + q.value(1).text + "|" + q.value(2).text + "|" +
                       q.value(3).text + "|" + number(q.value(4)) + "|" + number(q.value(5)) + "|" +
                       number(q.value(6)) + "|" + (q.value(7).isNull ? "" : q.value(7).text));
    return rows;
}

std::string ServiceFixture::databaseSnapshot() const {
    tallyra::db::Connection c(db->params());
    std::vector<std::string> tables;
    {
        // Firebird pads catalog names with blanks, hence TRIM; the conditions leave out system
        // tables and views. Ordering by name keeps two snapshots comparable.
        tallyra::db::Query q(c);
        q.addLine("SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE RDB$SYSTEM_FLAG = 0 "
                  "AND RDB$VIEW_BLR IS NULL ORDER BY 1");
        q.open();
        while (q.next())
            tables.push_back(q.value(0).text);
    }
    std::string all;
    for (const std::string& table : tables) {
        tallyra::db::Query q(c);
        // A table name cannot be a bound parameter, so it is joined into the text; it comes from
        // the catalog query above.
        q.addLine("SELECT * FROM " + table + " ORDER BY 1");
        q.open();
        all += table + ": " + tallyra::json::serializeQuery(q) + "\n";
    }
    return all;
}

double ServiceFixture::priceOf(int code) const {
    tallyra::db::Connection c(db->params());
    tallyra::db::Query q(c);
    q.addLine("SELECT PR_VENDA FROM PRODUTO WHERE CODIGO = :C");
    q.setInteger("C", code);
    q.open();
    EXPECT_TRUE(q.next());
    // A NULL price is reported as -1, which no seeded price equals: product 16 gives -1, product
    // 15 gives 12.5.
    return q.value(0).isNull ? -1 : q.value(0).number;
}

} // namespace tallyra::testing
