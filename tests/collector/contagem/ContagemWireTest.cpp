// The count's calls on the wire: the fields each sends and how each reply,
// refusal or silence is read, against a stand-in server that records the requests.
#include "collector/contagem/DadosContagem.h"
#include "collector/data/Tdm.h"
#include "tests/collector/data/DataFolder.h"
#include "tests/collector/data/HttpStub.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace tallyra::collector;
using tallyra::testing::DataFolder;
using tallyra::testing::HttpStub;

namespace {

// One fixed operation id, so whole request bodies can be compared as text. Its characters are sent
// without percent-encoding.
constexpr const char* kId = "0f8fad5b-d9cb-469f-a165-70867728950e";

class ContagemWire : public ::testing::Test {
protected:
    void SetUp() override {
        module = std::make_unique<Tdm>();
        module->setBaseUrl(stub.baseUrl());
        module->setCredentials(QStringLiteral("coletor"), QStringLiteral("senha"));
        // Set by hand, so the decimal sign in the requests does not depend on the machine the test
        // runs on.
        module->setNumberLocale(QLocale(QStringLiteral("pt_BR")));
    }

    DataFolder folder;
    HttpStub stub;
    std::unique_ptr<Tdm> module;
};

TEST_F(ContagemWire, AnEntrySendsTheProductTheQuantityThePlaceAndItsId) {
    stub.setReply("/RegistrarContagem", 200,
                  R"({"CODIGO": 15, "DESCRICAO": "CAFÉ", "MEU": 1, "JA_CONTADO_POR": []})");
    const struct {
        PedidoContagem::Tipo tipo;
        // A product code below six digits is filled up with zeros, 15 to 000015; a longer one such
        // as 1234567 goes as it is. A barcode is sent unchanged, letters and hyphen included.
        const char* codigo;
        // Zero is a quantity like any other and is sent as 0, not left out.
        double qtde;
        const char* locale;
        const char* local;
        // The whole body, so the order of the fields counts too. An empty place is still sent, as
        // LOCAL= with nothing after it. A space becomes %20, the ó of Depósito its two UTF-8 bytes
        // %C3%B3, and the comma of 2,5 becomes %2C.
        std::string body;
    } cases[] = {
        {PedidoContagem::Tipo::CodBarra, "7891000100103", 1, "pt_BR", "Corredor 3",
         std::string("CODBARRA=7891000100103&QTDE=1&LOCAL=Corredor%203&ID_OPERACAO=") + kId},
        {PedidoContagem::Tipo::CodBarra, "ABC-12", 2.5, "pt_BR", "",
         std::string("CODBARRA=ABC-12&QTDE=2%2C5&LOCAL=&ID_OPERACAO=") + kId},
        {PedidoContagem::Tipo::Codigo, "15", 0, "pt_BR", "Depósito",
         std::string("CODIGO=000015&QTDE=0&LOCAL=Dep%C3%B3sito&ID_OPERACAO=") + kId},
        {PedidoContagem::Tipo::Codigo, "1234567", 12.25, "en_US", "",
         std::string("CODIGO=1234567&QTDE=12.25&LOCAL=&ID_OPERACAO=") + kId},
    };
    for (const auto& c : cases) {
        // The quantity is written in the module's locale: 2.5 goes as 2,5 under pt_BR, while 12.25
        // keeps its point under en_US.
        module->setNumberLocale(QLocale(QString::fromLatin1(c.locale)));
        // The place can hold accents and is read as UTF-8; the code and the id are plain ASCII,
        // where Latin-1 gives the same text.
        PedidoContagem pedido{c.tipo, QString::fromLatin1(c.codigo), c.qtde,
                              QString::fromUtf8(c.local), QString::fromLatin1(kId)};
        const ResultadoContagem r = DadosContagem(*module).RegistrarContagem(pedido);
        EXPECT_TRUE(r.ok) << r.erro.toStdString();
        EXPECT_EQ(stub.lastRequest().target, "/RegistrarContagem");
        EXPECT_EQ(stub.lastRequest().body, c.body);
    }
}

TEST_F(ContagemWire, RepliesRefusalsAndSilenceAreReadAsTheyCame) {
    struct Case {
        int status;
        std::string body;
        bool ok;
        int statusRead;
        // For a refusal this is the reply's text without the newline at its end. An empty body
        // leaves nothing to show, so the status stands in for it: Erro 500.
        QString erro;
        // Empty when the reply has no CONTADO, as in a blind count. That is not the same as a
        // total of 0.
        std::optional<double> contado;
        int contadores;
        // How many others are named as having counted the product before. The first case has two
        // counters in all but one earlier, so the two lists must not be mixed up.
        int antes;
    };
    const Case cases[] = {
        {200,
         R"({"CODIGO": 15, "DESCRICAO": "CAFÉ", "MEU": 4, "CONTADO": 12, "ESPERADO": 10, )"
         R"("JA_CONTADO_POR": [{"USUARIO": "bia", "LOCAL": "Corredor 3"}], "CONTADO_POR": )"
         R"([{"USUARIO": "ana", "QTDE": 8}, {"USUARIO": "bia", "QTDE": 4}]})",
         true,
         200,
         {},
         12,
         2,
         1},
        // Blind: no totals but this user's.
        {200,
         R"({"CODIGO": 15, "DESCRICAO": "CAFÉ", "MEU": 1, "JA_CONTADO_POR": []})",
         true,
         200,
         {},
         std::nullopt,
         0,
         0},
        {404, "Código de barras 789 não encontrado.", false, 404,
         QStringLiteral("Código de barras 789 não encontrado."), std::nullopt, 0, 0},
        {409, "Nenhuma contagem aberta.\n", false, 409, QStringLiteral("Nenhuma contagem aberta."),
         std::nullopt, 0, 0},
        {500, "", false, 500, QStringLiteral("Erro 500"), std::nullopt, 0, 0},
    };
    for (const Case& c : cases) {
        // A success is JSON and a refusal plain text, each labelled as such, so the reader meets
        // both kinds.
        stub.setReply("/RegistrarContagem", c.status, c.body,
                      c.status == 200 ? "application/json; charset=utf-8"
                                      : "text/plain; charset=utf-8");
        const ResultadoContagem r = DadosContagem(*module).RegistrarContagem(
            {PedidoContagem::Tipo::CodBarra, QStringLiteral("789"), 1, QString(),
             QString::fromLatin1(kId)});
        EXPECT_EQ(r.ok, c.ok) << c.body;
        EXPECT_EQ(r.status, c.statusRead) << c.body;
        EXPECT_EQ(r.erro, c.erro) << r.erro.toStdString();
        // Compares two optionals: two empty ones are equal, and an empty one differs from any
        // number.
        EXPECT_EQ(r.contado, c.contado) << c.body;
        EXPECT_EQ(int(r.contadoPor.size()), c.contadores) << c.body;
        EXPECT_EQ(int(r.jaContadoPor.size()), c.antes) << c.body;
    }
    // No server at all: no status, the reason.
    module->setBaseUrl(QUrl(QStringLiteral("http://127.0.0.1:1")));
    const ResultadoContagem semServidor = DadosContagem(*module).RegistrarContagem(
        {PedidoContagem::Tipo::CodBarra, QStringLiteral("789"), 1, QString(),
         QString::fromLatin1(kId)});
    EXPECT_FALSE(semServidor.ok);
    // Status 0 is what tells silence from a refusal, which carries the server's own status. The
    // reason's wording is left open; it just must not be empty.
    EXPECT_EQ(semServidor.status, 0);
    EXPECT_FALSE(semServidor.erro.isEmpty());
}

TEST_F(ContagemWire, TheOpenCountTheUndoAndTheListOfEntries) {
    stub.setReply("/contagemAberta", 200, "{}");
    // An empty object is a good answer that says no count is open: ok is true while aberta is
    // false.
    SessaoContagem nenhuma = DadosContagem(*module).contagemAberta();
    EXPECT_TRUE(nenhuma.ok);
    EXPECT_FALSE(nenhuma.aberta);
    EXPECT_EQ(stub.lastRequest().body, "");

    stub.setReply("/contagemAberta", 200, R"({"ID": 3, "NOME": "Balanço", "CEGA": true})");
    SessaoContagem aberta = DadosContagem(*module).contagemAberta();
    EXPECT_TRUE(aberta.ok && aberta.aberta && aberta.cega);
    EXPECT_EQ(aberta.id, 3);
    EXPECT_EQ(aberta.nome, QStringLiteral("Balanço"));

    stub.setReply("/DesfazerContagem", 200,
                  std::string(R"({"CODIGO": 15, "DESCRICAO": "CAFÉ", "MEU": 0, "CONTADO": 4, )") +
                      R"("ESPERADO": 10, "ID_OPERACAO": ")" + kId + R"(", "DESFEITA": true})");
    const ResultadoContagem desfeita =
        DadosContagem(*module).DesfazerContagem(QString::fromLatin1(kId));
    EXPECT_TRUE(desfeita.ok);
    EXPECT_EQ(desfeita.contado, 4);
    // The operation's id alone names the entry to undo; neither product nor quantity is sent with
    // it.
    EXPECT_EQ(stub.lastRequest().body, std::string("ID_OPERACAO=") + kId);

    stub.setReply(
        "/listarContagem", 200,
        std::string(R"([{"ID_OPERACAO": ")") + kId +
            R"(", "CODIGO": 15, "DESCRICAO": "CAFÉ", "QTDE": 2.5, "LOCAL": "Corredor 3", )"
            R"("HORA": "14:05:12", "DESFEITA": false}])");
    const PaginaContagem pagina = DadosContagem(*module).listarContagem(2);
    // The page asked for goes out as given, and is the one field of the request.
    EXPECT_EQ(stub.lastRequest().body, "pagina=2");
    ASSERT_TRUE(pagina.ok) << pagina.erro.toStdString();
    // Ends the test if the entry is missing, because the lines below read element 0.
    ASSERT_EQ(pagina.leituras.size(), 1u);
    EXPECT_EQ(pagina.leituras[0].codigo, 15);
    EXPECT_EQ(pagina.leituras[0].qtde, 2.5);
    EXPECT_EQ(pagina.leituras[0].local, QStringLiteral("Corredor 3"));
    EXPECT_EQ(pagina.leituras[0].hora, QStringLiteral("14:05:12"));
    EXPECT_FALSE(pagina.leituras[0].desfeita);

    // A reply of another shape is an error, not an empty list.
    stub.setReply("/listarContagem", 200, "{}");
    // The list has to be a JSON array. An object with status 200 must not pass as a page without
    // entries, which would look like a count nobody has started.
    const PaginaContagem torta = DadosContagem(*module).listarContagem(1);
    EXPECT_FALSE(torta.ok);
    EXPECT_FALSE(torta.erro.isEmpty());
}

} // namespace
