// The console's count routes called as the service host calls them (a manager signed in), on
// the program's own service over a real database, while handhelds count over HTTP.

#include "server/console/ContagemConsole.h"

#include "server/json/FlatJson.h"
#include "server/service/PasswordHash.h"
#include "tests/server/app/ServiceFixture.h"

#include <cstdio>
#ifdef TALLYRA_CONSOLE_GZIP
#include <zlib.h>
#endif
#include <regex>
#include <string>
#include <vector>

namespace tallyra::testing {
namespace {

using tallyra::console::ContagemConsole;
using tallyra::service::BrowserReply;
using tallyra::service::BrowserRequest;
using tallyra::service::PasswordHash;

constexpr const char* kAna = "ana";
constexpr const char* kGerente = "maria";

std::string uuid(int n) {
    char id[40];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", n);
    return id;
}

#ifdef TALLYRA_CONSOLE_GZIP
std::string gunzip(const std::string& data) {
    z_stream z{};
    inflateInit2(&z, 15 + 16);
    std::string out;
    char buffer[65536];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END ? out : "<not gzip>";
}
#endif

std::string field(const std::string& json, const std::string& name) {
    const auto fields = tallyra::json::readFlatJson(json);
    if (!fields || !fields->count(name))
        return "<no " + name + ">";
    return fields->at(name);
}

// The JSON array `name` inside the object `json` as its text ("[15,16]").
std::string array(const std::string& json, const std::string& name) {
    const std::regex re("\"" + name + "\":(\\[[^\\]]*\\])");
    std::smatch m;
    return std::regex_search(json, m, re) ? m[1].str() : "<no " + name + ">";
}

class ContagemConsoleTest : public ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        restartService(serviceSection() + "[Usuarios]\nana=" + PasswordHash::make("ana1", 1000) +
                       "\n[Gerentes]\nmaria=" + PasswordHash::make("maria1", 1000) + "\n");
        console = std::make_unique<ContagemConsole>(setup->contagem(),
                                                    [this] { return setup->databaseParams(); });
    }

    void TearDown() override {
        // Its reader's connection goes before the database.
        console.reset();
        ServiceFixture::TearDown();
    }

    // A request of the browser as the host hands it over, signed in as `person`.
    BrowserReply call(const std::string& method, const std::string& path,
                      std::map<std::string, std::string, std::less<>> fields,
                      const std::string& person = kGerente) {
        for (auto& route : console->routes())
            if (route.method == method && route.path == "/console/api/" + path) {
                BrowserRequest r;
                r.method = method;
                r.path = route.path;
                r.fields = std::move(fields);
                r.person = person;
                r.clientAddress = "127.0.0.1";
                return route.handler(r);
            }
        ADD_FAILURE() << "no route " << method << " " << path;
        return {};
    }
    std::string ok(const std::string& method, const std::string& path,
                   std::map<std::string, std::string, std::less<>> fields = {}) {
        const BrowserReply reply = call(method, path, std::move(fields));
        EXPECT_EQ(reply.status, 200) << path << ": " << reply.body;
        return reply.body;
    }

    // A handheld's request, as the count's screen sends it.
    httplib::Result handheld(const std::string& event, const httplib::Params& fields) const {
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(60);
        c.set_basic_auth(kAna, "ana1");
        return c.Post("/" + event, fields);
    }
    void count(const std::string& code, const std::string& qtde, int id,
               const std::string& local = "Corredor 3") {
        auto res = handheld(
            "RegistrarContagem",
            {{"CODIGO", code}, {"QTDE", qtde}, {"LOCAL", local}, {"ID_OPERACAO", uuid(id)}});
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200) << res->body;
    }

    // The mark of a catalogue or changes reply, as the page sends it back.
    static std::map<std::string, std::string, std::less<>> markOf(const std::string& reply,
                                                                  std::int64_t id) {
        const std::string marca = field(reply, "MARCA");
        std::map<std::string, std::string, std::less<>> fields{{"ID", std::to_string(id)}};
        for (const char* name : {"ITEM", "DESFEITAS", "DESCONHECIDOS", "MOVIMENTO", "SITUACAO"})
            fields[name] = field(marca, name);
        return fields;
    }

    std::unique_ptr<ContagemConsole> console;
};

TEST_P(ContagemConsoleTest, TheRefreshCarriesOnlyWhatChangedSinceThePagesMark) {
    EXPECT_EQ(ok("GET", "contagem/catalogo"), "{\"SESSAO\":null}");
    const std::string aberta = ok("POST", "contagem/abrir", {{"NOME", "Balanço"}, {"CEGA", "0"}});
    EXPECT_EQ(field(aberta, "SITUACAO"), "ABERTA");
    EXPECT_EQ(field(aberta, "ABERTA_POR"), kGerente);
    const std::int64_t id = std::stoll(field(aberta, "ID"));

    // Every product of the catalogue (code 0 is not one), none counted yet.
    std::string page = ok("GET", "contagem/catalogo");
    EXPECT_EQ(field(page, "LINHAS"),
              "{\"CODIGO\":[15,16,17,18],\"DESCRICAO\":[\"CAFÉ, 500G\",\"AÇÚCAR UNIÃO 1KG\","
              "\"FEIJÃO 50% OFF\",\"LEITE A_B\"],\"ESPERADO\":[10,-2,1.5,0],\"CUSTO\":[8,null,"
              "5.1,3]}");
    EXPECT_EQ(array(page, "LINHA"), "[]");
    auto mark = markOf(page, id);
    EXPECT_EQ(field(ok("GET", "contagem/mudancas", mark), "MUDOU"), "false");

    // Entries of a handheld appear in the next answer, and only they.
    count("15", "4", 1);
    count("000015", "2,5", 2, "Depósito");
    count("17", "1", 3);
    std::string changes = ok("GET", "contagem/mudancas", mark);
    EXPECT_EQ(field(changes, "MUDOU"), "true");
    EXPECT_EQ(array(changes, "CODIGO"), "[15,17]");
    EXPECT_EQ(array(changes, "LINHA"), "[0,1]");
    EXPECT_EQ(array(changes, "CONTADO"), "[6.5,1]");
    EXPECT_NE(changes.find("\"CONTADORES\":[\"ana\"],\"LOCAIS\":[\"Corredor 3\",\"Depósito\"]"),
              std::string::npos)
        << changes;
    EXPECT_EQ(field(field(changes, "TOTAIS"), "PRODUTOS_CONTADOS"), "2");
    EXPECT_EQ(field(field(changes, "TOTAIS"), "LEITURAS"), "3");
    // A first screen's worth: the first rows in code order with their counts, and the figures
    // of the whole count.
    const std::string first = ok("GET", "contagem/catalogo", {{"PRIMEIRAS", "2"}});
    EXPECT_EQ(array(first, "CODIGO"), "[15,16]");
    EXPECT_EQ(array(first, "LINHA"), "[0]");
    EXPECT_EQ(array(first, "CONTADO"), "[6.5]");
    EXPECT_EQ(field(field(first, "TOTAIS"), "PRODUTOS_CONTADOS"), "2");
    EXPECT_EQ(field(field(first, "TOTAIS"), "PRODUTOS_CATALOGO"), "4");
    mark = markOf(changes, id);
    EXPECT_EQ(field(ok("GET", "contagem/mudancas", mark), "MUDOU"), "false");

    // An undo: its product is read again and is no longer counted.
    ASSERT_EQ(handheld("DesfazerContagem", {{"ID_OPERACAO", uuid(3)}})->status, 200);
    changes = ok("GET", "contagem/mudancas", mark);
    EXPECT_EQ(array(changes, "CODIGO"), "[17]");
    EXPECT_EQ(array(changes, "LINHA"), "[]");
    mark = markOf(changes, id);

    // A booking moves a stock: the product is read again (its stock now), and a counted one
    // is among those that moved after their first entry.
    ASSERT_EQ(post("/AlterarQtde", "CODIGO=000015&QTDE=1&QTD_ATUAL=10&MOVIMENTO=SAIDA")->status,
              200);
    mark["MOVIMENTADOS"] = "1";
    changes = ok("GET", "contagem/mudancas", mark);
    EXPECT_EQ(array(changes, "CODIGO"), "[15]");
    EXPECT_EQ(array(changes, "MOVIMENTADO"), "[1]");
    EXPECT_EQ(array(changes, "MOVIMENTADOS"), "[15]");
    EXPECT_EQ(field(field(changes, "TOTAIS"), "MOVIMENTADOS"), "1");

    // The whole catalogue again holds what the changes said.
    page = ok("GET", "contagem/catalogo", {{"ID", std::to_string(id)}});
#ifdef TALLYRA_CONSOLE_GZIP
    // The same, compressed for a page that takes gzip.
    const BrowserReply gz =
        call("GET", "contagem/catalogo", {{"ID", std::to_string(id)}, {"GZIP", "1"}});
    ASSERT_EQ(gz.headers.size(), 1u);
    EXPECT_EQ(gz.headers[0].first, "Content-Encoding");
    EXPECT_EQ(gz.headers[0].second, "gzip");
    EXPECT_EQ(gunzip(gz.body), page);
#endif
    EXPECT_EQ(array(page, "LINHA"), "[0]");
    EXPECT_EQ(array(page, "CONTADO"), "[6.5]");
    EXPECT_NE(page.find("\"POR\":[[0,6.5]]"), std::string::npos) << page;
}

TEST_P(ContagemConsoleTest, ApplyAsksAboutSilentHandheldsThenSetsTheStock) {
    const std::int64_t id =
        std::stoll(field(ok("POST", "contagem/abrir", {{"NOME", "Dez"}}), "ID"));
    count("15", "12", 1);
    count("18", "0", 2);

    const std::string previa = ok("GET", "contagem/aplicar", {{"ID", std::to_string(id)}});
    EXPECT_EQ(field(previa, "PRODUTOS_ALTERADOS"), "1");
    EXPECT_EQ(field(previa, "VALOR_SOBRA"), "16");
    EXPECT_EQ(field(previa, "VALOR_FALTA"), "0");
    EXPECT_EQ(field(previa, "NAO_CONTADOS_COM_ESTOQUE"), "2"); // 16 (-2) and 17 (1,5)
    EXPECT_NE(field(previa, "SEM_NOTICIAS").find("ana (última leitura recebida em "),
              std::string::npos);

    // ana's handheld was not heard from since her latest entry: asked first, nothing applied.
    BrowserReply refused = call("POST", "contagem/aplicar", {{"ID", std::to_string(id)}});
    EXPECT_EQ(refused.status, 409);
    EXPECT_EQ(refused.body.rfind("Coletores sem notícias desde a última leitura: ana", 0), 0u);
    EXPECT_EQ(stockOf(15), 10);

    const std::string applied =
        ok("POST", "contagem/aplicar",
           {{"ID", std::to_string(id)}, {"ZERAR_NAO_CONTADOS", "1"}, {"SEM_AGUARDAR", "1"}});
    EXPECT_EQ(field(applied, "PRODUTOS_ALTERADOS"), "1");
    EXPECT_EQ(field(applied, "PRODUTOS_CONFIRMADOS"), "1");
    EXPECT_EQ(field(applied, "PRODUTOS_ZERADOS"), "2");
    EXPECT_EQ(stockOf(15), 12);
    EXPECT_EQ(stockOf(16), 0);
    EXPECT_EQ(stockOf(17), 0);
    bool journaled = false;
    std::string rows;
    for (const std::string& row : journalRows()) {
        journaled |= row.rfind("maria|console (127.0.0.1)|", 0) == 0 &&
                     row.find("|CONTAGEM|2|10|12|") != std::string::npos;
        rows += row + "\n";
    }
    EXPECT_TRUE(journaled) << rows;

    // Applied: the refusals of the handhelds' operations, and the count among the earlier ones.
    refused = call("POST", "contagem/aplicar", {{"ID", std::to_string(id)}, {"SEM_AGUARDAR", "1"}});
    EXPECT_EQ(refused.status, 409);
    EXPECT_EQ(refused.body, "A contagem " + std::to_string(id) + " já foi aplicada.");
    EXPECT_EQ(call("POST", "contagem/cancelar", {{"ID", std::to_string(id)}}).body,
              "A contagem " + std::to_string(id) + " já foi aplicada.");
    EXPECT_EQ(ok("GET", "contagem/catalogo"), "{\"SESSAO\":null}");
    const std::string earlier = ok("GET", "contagens");
    EXPECT_NE(earlier.find("\"NOME\": \"Dez\", \"CEGA\": false, \"SITUACAO\": \"APLICADA\""),
              std::string::npos)
        << earlier;
    EXPECT_EQ(
        handheld("RegistrarContagem", {{"CODIGO", "15"}, {"QTDE", "1"}, {"ID_OPERACAO", uuid(9)}})
            ->body,
        "Nenhuma contagem aberta.");

    // Its reports stay: the CSV and the printed report's contents.
    const BrowserReply csv = call("GET", "contagem/csv", {{"ID", std::to_string(id)}});
    EXPECT_EQ(csv.contentType, "text/csv; charset=utf-8");
    EXPECT_EQ(csv.body.rfind("\xEF\xBB\xBF"
                             "CODIGO;DESCRICAO;ESPERADO;CONTADO;DIFERENCA;",
                             0),
              0u);
    EXPECT_NE(csv.body.find("\r\n15;CAFÉ, 500G;10;12;2;8;16;ana (12);Corredor 3;NÃO\r\n"),
              std::string::npos)
        << csv.body;
    ASSERT_EQ(csv.headers.size(), 1u);
    EXPECT_EQ(csv.headers[0].second,
              "attachment; filename=\"contagem-" + std::to_string(id) + ".csv\"");
    const std::string rel = ok("GET", "contagem/relatorio", {{"ID", std::to_string(id)}});
    EXPECT_EQ(field(rel, "TITULO"), "Relatório de contagem");
    EXPECT_EQ(field(rel, "CELULAS"),
              "[[\"15\",\"CAFÉ, 500G\",\"10\",\"12\",\"2\",\"8,00\",\"16,00\",\"\"]]");
    EXPECT_EQ(field(rel, "SINAIS"), "[1]");
}

TEST_P(ContagemConsoleTest, RefusalsAreTheHandheldsOperations) {
    ok("POST", "contagem/abrir", {{"NOME", "Primeira"}});
    struct Case {
        const char* method;
        const char* path;
        std::map<std::string, std::string, std::less<>> fields;
        const char* person;
        int status;
        const char* text;
    };
    const Case cases[] = {
        {"GET", "contagem/catalogo", {}, kAna, 403, "Operação permitida somente a gerentes."},
        {"GET",
         "contagem/catalogo",
         {{"PRIMEIRAS", "1001"}},
         kGerente,
         400,
         "PRIMEIRAS deve ser no máximo 1000."},
        {"POST",
         "contagem/aplicar",
         {{"ID", "1"}},
         kAna,
         403,
         "Operação permitida somente a gerentes."},
        {"POST", "contagem/abrir", {{"NOME", "Outra"}}, kGerente, 409, nullptr},
        {"POST", "contagem/abrir", {{"NOME", ""}}, kGerente, 400, "Informe o NOME da contagem."},
        {"POST",
         "contagem/abrir",
         {{"NOME", "X"}, {"CEGA", "sim"}},
         kGerente,
         400,
         "CEGA deve ser 0 ou 1: sim"},
        {"POST", "contagem/cancelar", {}, kGerente, 400, "Informe o ID da contagem."},
        {"GET",
         "contagem/mudancas",
         {{"ID", "abc"}},
         kGerente,
         400,
         "ID da contagem inválido: abc"},
        {"GET", "contagem/mudancas", {{"ID", "99"}}, kGerente, 404, "Contagem 99 não encontrada."},
        {"GET",
         "contagem/mudancas",
         {{"ID", "1"}, {"ITEM", "-1"}},
         kGerente,
         400,
         "ITEM inválido: -1"},
        {"GET", "contagem/relatorio", {{"ID", "99"}}, kGerente, 404, "Contagem 99 não encontrada."},
    };
    for (const Case& c : cases) {
        const BrowserReply reply = call(c.method, c.path, c.fields, c.person);
        EXPECT_EQ(reply.status, c.status) << c.path << ": " << reply.body;
        EXPECT_EQ(reply.contentType, "text/plain; charset=utf-8");
        if (c.text)
            EXPECT_EQ(reply.body, c.text) << c.path;
    }
    // Cancelled: entries are refused.
    EXPECT_EQ(field(ok("POST", "contagem/cancelar", {{"ID", "1"}}), "SITUACAO"), "CANCELADA");
    EXPECT_EQ(
        handheld("RegistrarContagem", {{"CODIGO", "15"}, {"QTDE", "1"}, {"ID_OPERACAO", uuid(5)}})
            ->status,
        409);
}

std::vector<ServiceCase> plainHttpCases() {
    std::vector<ServiceCase> cases;
    for (const ServiceCase& c : allServiceCases())
        if (c.transport == Transport::Http)
            cases.push_back(c);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Backends, ContagemConsoleTest, ::testing::ValuesIn(plainHttpCases()),
                         serviceCaseName);

} // namespace
} // namespace tallyra::testing
