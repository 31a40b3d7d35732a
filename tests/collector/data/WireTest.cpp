#include "collector/data/Tdm.h"
#include "tests/collector/data/DataFolder.h"
#include "tests/collector/data/HttpStub.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QTimer>

using namespace std::chrono_literals;
using tallyra::collector::PaginaProdutos;
using tallyra::collector::PedidoPreco;
using tallyra::collector::PedidoQtde;
using tallyra::collector::Produto;
using tallyra::collector::ResultadoPreco;
using tallyra::collector::ResultadoQtde;
using tallyra::testing::CapturedRequest;
using tallyra::testing::DataFolder;
using tallyra::testing::HttpStub;

namespace {

const QString prefix = QStringLiteral("Erro ao listar produto: ");

const std::string pageJson =
    R"([{"CODIGO": 7, "DESCRICAO": "CAF\u00C9 TORRADO 500G", "PRECOVENDA": 12.5, )"
    R"("CODBARRA": "7891234567895", "QTD_ATUAL": 10, "PRECOCUSTO": 8.25}, )"
    R"({"CODIGO": 8, "DESCRICAO": "CH\u00C1 MATE", "PRECOVENDA": 3, "CODBARRA": null, )"
    R"("QTD_ATUAL": -2, "PRECOCUSTO": 0}])";
// The product table's row as the server reads it back after the update, every column of it.
const std::string quantityReply =
    R"({"PARAMS":[null], "RESULT":[[{"CODIGO": 7, "DESCRICAO": "CAF\u00C9\u002C 500G", )"
    R"("PR_VENDA": 12.5, "PR_CUSTO": 8.25, "QTD_ATUAL": 8.5, "UNIDADE": null, "ATIVO": "S", )"
    R"("DT_CADASTRO": null}]]})";
const std::string priceReply = R"({"PARAMS":[null], "RESULT":[{"MESSAGE":"OK",  "RESULT":"OK"}]})";

std::string utf8(const QString& text) {
    return text.toStdString();
}

class Wire : public ::testing::Test {
protected:
    void SetUp() override {
        module = std::make_unique<Tdm>();
        module->setBaseUrl(stub.baseUrl());
        module->setCredentials(QStringLiteral("coletor"), QStringLiteral("s3nha:Ção"));
        module->setNumberLocale(QLocale(QStringLiteral("pt_BR")));
        stub.setReply("/listarProduto", 200, pageJson);
        stub.setReply("/AlterarQtde", 200, quantityReply);
        stub.setReply("/AlterarPreco", 200, priceReply);
    }

    std::vector<Produto> listPage(const QString& term = QString()) {
        const PaginaProdutos page = module->ListarProduto(0, term, QStringLiteral("ALFA"), 1);
        EXPECT_TRUE(page.ok) << utf8(page.erro);
        return page.produtos;
    }

    ResultadoQtde book(qint32 code, double quantity, double stock, const char* movement) {
        return module->AterarQtde(
            PedidoQtde{code, quantity, stock, QString::fromLatin1(movement), {}});
    }

    ResultadoPreco price(qint32 code, double price) {
        return module->AterarPreco(PedidoPreco{code, price, {}});
    }

    DataFolder folder;
    HttpStub stub;
    std::unique_ptr<Tdm> module;
};

void expectCommonRequest(const CapturedRequest& request, const std::string& target) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, target) << "no query string";
    EXPECT_EQ(request.version, "HTTP/1.1");
    EXPECT_EQ(request.header("Accept"), "application/json, text/plain; q=0.9, text/html;q=0.8,");
    EXPECT_EQ(request.header("Accept-Charset"), "utf-8, *;q=0.8");
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request.header("Authorization"),
              "Basic " + QByteArray("coletor:s3nha:Ção").toBase64().toStdString());
}

} // namespace

TEST_F(Wire, ListarProdutoSendsItsFieldsInOrderUtf8PercentEncoded) {
    const QString term = QStringLiteral(" CAFÉ, 500G & x=1+y/z ");
    const PaginaProdutos page = module->ListarProduto(0, term, QStringLiteral("NUMEROS"), 2);
    ASSERT_TRUE(page.ok);
    EXPECT_TRUE(page.erro.isEmpty());

    const CapturedRequest request = stub.lastRequest();
    expectCommonRequest(request, "/listarProduto");
    EXPECT_EQ(request.body, "codigo=0&termo_busca=%20CAF%C3%89%2C%20500G%20%26%20x%3D1%2By%2Fz%20"
                            "&pagina=2&camerabarras=NUMEROS");
    // What a form decoder restores: the very text typed.
    EXPECT_EQ(request.params.find("termo_busca")->second, utf8(term));
    EXPECT_EQ(request.params.find("camerabarras")->second, "NUMEROS");
}

TEST_F(Wire, ListarProdutoHandsBackTheProductsOfThePage) {
    const std::vector<Produto> page = listPage();
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0].codigo, 7);
    EXPECT_EQ(page[0].descricao, QStringLiteral("CAFÉ TORRADO 500G"));
    EXPECT_EQ(page[0].precoVenda, 12.5);
    EXPECT_EQ(page[0].codBarra, QStringLiteral("7891234567895"));
    EXPECT_EQ(page[0].qtdAtual, 10);
    EXPECT_EQ(page[0].precoCusto, 8.25);
    EXPECT_EQ(page[1].codigo, 8);
    EXPECT_EQ(page[1].codBarra, QString()) << "a null barcode reads as none";
    EXPECT_EQ(page[1].qtdAtual, -2);

    // A price the database holds none of may come as null: it reads as zero.
    stub.setReply("/listarProduto", 200,
                  R"([{"CODIGO": 9, "DESCRICAO": "SAL", "PRECOVENDA": null, "CODBARRA": null, )"
                  R"("QTD_ATUAL": null, "PRECOCUSTO": null}])");
    const std::vector<Produto> nulls = listPage();
    ASSERT_EQ(nulls.size(), 1u);
    EXPECT_EQ(nulls[0].precoVenda, 0);
    EXPECT_EQ(nulls[0].qtdAtual, 0);
    EXPECT_EQ(nulls[0].precoCusto, 0);

    stub.setReply("/listarProduto", 200, "[]");
    const PaginaProdutos empty = module->ListarProduto(0, QStringLiteral("nada"), QString(), 9);
    EXPECT_TRUE(empty.ok);
    EXPECT_TRUE(empty.produtos.empty());
    EXPECT_TRUE(empty.erro.isEmpty());
    EXPECT_FALSE(empty.erroLeitura);
}

TEST_F(Wire, AListedProductThatCannotBeReadEndsThePageWithTheReadersText) {
    // The page arrived: the products before the broken one are kept, the rest are not read.
    stub.setReply("/listarProduto", 200,
                  R"([{"CODIGO": 1, "DESCRICAO": "A", "PRECOVENDA": 1, "CODBARRA": null, )"
                  R"("QTD_ATUAL": 1, "PRECOCUSTO": 1}, {"CODIGO": "dois"}, )"
                  R"({"CODIGO": 3, "DESCRICAO": "C", "PRECOVENDA": 1, "CODBARRA": null, )"
                  R"("QTD_ATUAL": 1, "PRECOCUSTO": 1}])");
    const PaginaProdutos page = module->ListarProduto(0, QString(), QString(), 1);
    EXPECT_TRUE(page.ok);
    EXPECT_TRUE(page.erro.isEmpty());
    ASSERT_EQ(page.produtos.size(), 1u);
    EXPECT_EQ(page.produtos[0].codigo, 1);
    ASSERT_TRUE(page.erroLeitura);
    EXPECT_EQ(utf8(*page.erroLeitura), "Valor inválido no campo CODIGO: dois");
}

TEST_F(Wire, AterarQtdeSendsCodeAndNumbersInTheDeviceFormat) {
    const struct {
        int code;
        double quantity;
        double stock;
        const char* locale;
        const char* body;
    } cases[] = {
        {7, 1.5, 10, "pt_BR", "CODIGO=000007&QTDE=1%2C5&QTD_ATUAL=10&MOVIMENTO=SAIDA"},
        {7, 1.5, 10, "en_US", "CODIGO=000007&QTDE=1.5&QTD_ATUAL=10&MOVIMENTO=SAIDA"},
        {1234567, 3, -2.25, "pt_BR", "CODIGO=1234567&QTDE=3&QTD_ATUAL=-2%2C25&MOVIMENTO=SAIDA"},
        {15, 1234567.5, 0.1 + 0.2, "pt_BR",
         "CODIGO=000015&QTDE=1234567%2C5&QTD_ATUAL=0%2C3&MOVIMENTO=SAIDA"},
    };
    for (const auto& c : cases) {
        module->setNumberLocale(QLocale(QString::fromLatin1(c.locale)));
        const ResultadoQtde booked = book(c.code, c.quantity, c.stock, "SAIDA");
        EXPECT_TRUE(booked.ok) << utf8(booked.erro);
        const CapturedRequest request = stub.lastRequest();
        expectCommonRequest(request, "/AlterarQtde");
        EXPECT_EQ(request.body, c.body) << c.code << " " << c.locale;
    }
}

TEST_F(Wire, AterarPrecoSendsCodeAndPrice) {
    const struct {
        int code;
        double price;
        const char* locale;
        const char* body;
    } cases[] = {
        {7, 12.5, "pt_BR", "CODIGO=000007&PRECOVENDA=12%2C5"},
        {7, 12.5, "en_US", "CODIGO=000007&PRECOVENDA=12.5"},
        {1234567, 10, "pt_BR", "CODIGO=1234567&PRECOVENDA=10"},
    };
    for (const auto& c : cases) {
        module->setNumberLocale(QLocale(QString::fromLatin1(c.locale)));
        const ResultadoPreco changed = price(c.code, c.price);
        EXPECT_TRUE(changed.ok);
        EXPECT_TRUE(changed.erro.isEmpty());
        const CapturedRequest request = stub.lastRequest();
        expectCommonRequest(request, "/AlterarPreco");
        EXPECT_EQ(request.body, c.body);
    }

    stub.setReply("/AlterarPreco", 500, "Invalid RESTDWParam");
    const ResultadoPreco refused = price(7, 1);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(utf8(refused.erro), utf8(prefix + QStringLiteral("500")));
}

TEST_F(Wire, AnOperationIdGoesLastAndOnlyWhenGiven) {
    const QString id = QStringLiteral("3f2a9c1e-0b7d-4c55-9e0a-5d1f7b2c8e61");
    ASSERT_TRUE(module->AterarQtde(PedidoQtde{7, 2, 10, QStringLiteral("ENTRADA"), id}).ok);
    EXPECT_EQ(stub.lastRequest().body, "CODIGO=000007&QTDE=2&QTD_ATUAL=10&MOVIMENTO=ENTRADA"
                                       "&ID_OPERACAO=3f2a9c1e-0b7d-4c55-9e0a-5d1f7b2c8e61");
    ASSERT_TRUE(module->AterarPreco(PedidoPreco{7, 2, id}).ok);
    EXPECT_EQ(stub.lastRequest().body,
              "CODIGO=000007&PRECOVENDA=2&ID_OPERACAO=3f2a9c1e-0b7d-4c55-9e0a-5d1f7b2c8e61");
    ASSERT_TRUE(price(7, 2).ok);
    EXPECT_EQ(stub.lastRequest().body, "CODIGO=000007&PRECOVENDA=2");
}

TEST_F(Wire, AterarQtdeHandsBackTheProductAsTheServerReadItBack) {
    const ResultadoQtde booked = book(7, 1, 10, "SAIDA");
    ASSERT_TRUE(booked.ok) << utf8(booked.erro);
    EXPECT_TRUE(booked.erro.isEmpty());
    ASSERT_TRUE(booked.produto);
    EXPECT_EQ(booked.produto->codigo, 7);
    EXPECT_EQ(booked.produto->descricao, QStringLiteral("CAFÉ, 500G"));
    EXPECT_EQ(booked.produto->precoVenda, 12.5);
    EXPECT_EQ(booked.produto->precoCusto, 8.25);
    EXPECT_EQ(booked.produto->qtdAtual, 8.5);
    EXPECT_EQ(booked.produto->codBarra, QString()) << "the product table holds no barcode";

    // No product has the code: the update changed nothing and the reply holds no row.
    stub.setReply("/AlterarQtde", 200, R"({"PARAMS":[null], "RESULT":[[]]})");
    const ResultadoQtde unknown = book(999999, 1, 1, "SAIDA");
    EXPECT_TRUE(unknown.ok) << utf8(unknown.erro);
    EXPECT_FALSE(unknown.produto);
}

// A 200 means the movement was booked: a reply without the row read back (another server, a
// proxy's page) leaves the product out but is no failure, or the person would book it again.
TEST_F(Wire, AStockChangeAnsweredWithAnotherShapeIsBookedWithoutTheRow) {
    const std::string bodies[] = {
        "<html>servidor online</html>",
        "[]",
        pageJson,
        priceReply,
        R"({"PARAMS":[null], "RESULT":[[{"CODIGO": 7}]]})",
        R"({"PARAMS":[null], "RESULT":[[{"CODIGO": 7, "DESCRICAO": "X", "PR_VENDA": "caro", )"
        R"("PR_CUSTO": 1, "QTD_ATUAL": 1}]]})",
        R"({"PARAMS":[null], "RESULT":[["OK"]]})",
    };
    for (const auto& body : bodies) {
        stub.setReply("/AlterarQtde", 200, body);
        const ResultadoQtde booked = book(7, 1, 10, "ENTRADA");
        EXPECT_TRUE(booked.ok) << body;
        EXPECT_TRUE(booked.erro.isEmpty()) << body << utf8(booked.erro);
        EXPECT_FALSE(booked.produto) << body;
    }
}

TEST_F(Wire, AterarQtdeDoesNotDependOnTheListing) {
    // Neither a listing never made nor one that failed touches the booking's answer.
    ResultadoQtde booked = book(7, 1, 10, "ENTRADA");
    ASSERT_TRUE(booked.ok) << utf8(booked.erro);
    ASSERT_TRUE(booked.produto);

    stub.setReply("/listarProduto", 500, "banco fora do ar");
    EXPECT_FALSE(module->ListarProduto(0, QString(), QString(), 1).ok);
    booked = book(7, 1, 10, "ENTRADA");
    ASSERT_TRUE(booked.ok) << utf8(booked.erro);
    EXPECT_TRUE(booked.erro.isEmpty());
    ASSERT_TRUE(booked.produto);
    EXPECT_EQ(booked.produto->codigo, 7);
}

TEST_F(Wire, EveryStatusOtherThan200FailsWithTheStatusCode) {
    const httplib::Headers challenge{{"WWW-Authenticate", R"(Basic realm="Tallyra")"}};
    const struct {
        int status;
        std::string body;
        httplib::Headers headers;
    } cases[] = {
        {401, "", challenge}, {404, "Event not found...", {}},     {500, "Invalid RESTDWParam", {}},
        {503, "ocupado", {}}, {302, "", {{"Location", "/outro"}}}, {201, "[]", {}},
    };
    for (const auto& c : cases) {
        for (const char* path : {"/listarProduto", "/AlterarQtde", "/AlterarPreco"})
            stub.setReply(path, c.status, c.body, "application/json; charset=utf-8", c.headers);
        const QString expected = prefix + QString::number(c.status);
        const PaginaProdutos page = module->ListarProduto(0, QString(), QString(), 1);
        EXPECT_FALSE(page.ok);
        EXPECT_EQ(utf8(page.erro), utf8(expected)) << "listarProduto";
        EXPECT_TRUE(page.produtos.empty());
        const ResultadoQtde booked = book(7, 1, 1, "SAIDA");
        EXPECT_FALSE(booked.ok);
        EXPECT_EQ(utf8(booked.erro), utf8(expected)) << "AlterarQtde";
        EXPECT_FALSE(booked.produto);
        const ResultadoPreco changed = price(7, 1);
        EXPECT_FALSE(changed.ok);
        EXPECT_EQ(utf8(changed.erro), utf8(expected)) << "AlterarPreco";
    }
}

TEST_F(Wire, AListingThatIsNotAJsonArrayFails) {
    const struct {
        std::string body;
        const char* reason;
    } cases[] = {
        {"<html>servidor online</html>", "resposta do servidor não é JSON válido"},
        {"", "resposta do servidor não é JSON válido"},
        {R"({"PARAMS":[null], "RESULT":["OK"]})", "resposta do servidor não é uma lista JSON"},
    };
    for (const auto& c : cases) {
        stub.setReply("/listarProduto", 200, c.body, "text/html");
        const PaginaProdutos page = module->ListarProduto(0, QString(), QString(), 1);
        EXPECT_FALSE(page.ok);
        EXPECT_TRUE(page.erro.startsWith(prefix + QString::fromUtf8(c.reason))) << utf8(page.erro);
        EXPECT_TRUE(page.produtos.empty());
    }
}

TEST_F(Wire, ASwitchedOffServerFailsEveryOperationWithTheConnectionError) {
    int port = 0;
    {
        HttpStub gone;
        port = gone.port();
    }
    module->setBaseUrl(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));
    const QString expected =
        prefix + QStringLiteral("conexão recusada pelo servidor 127.0.0.1:%1").arg(port);
    EXPECT_EQ(utf8(module->ListarProduto(0, QString(), QString(), 1).erro), utf8(expected));
    EXPECT_EQ(utf8(book(7, 1, 1, "SAIDA").erro), utf8(expected));
    EXPECT_EQ(utf8(price(7, 1).erro), utf8(expected));
}

TEST_F(Wire, AnUnusableBaseUrlFailsWithoutSending) {
    for (const char* url : {"", "ftp://127.0.0.1:8182", "127.0.0.1"}) {
        module->setBaseUrl(QUrl(QString::fromLatin1(url)));
        const PaginaProdutos page = module->ListarProduto(0, QString(), QString(), 1);
        EXPECT_FALSE(page.ok) << url;
        EXPECT_TRUE(page.erro.startsWith(prefix + QStringLiteral("endereço do servidor inválido")))
            << utf8(page.erro);
    }
    EXPECT_TRUE(stub.requests().empty());
}

TEST_F(Wire, AServerThatNeverAnswersFailsAfterTheTimeOut) {
    module->setRequestTimeout(300ms);
    stub.hold();
    const PaginaProdutos page = module->ListarProduto(0, QString(), QString(), 1);
    EXPECT_FALSE(page.ok);
    EXPECT_EQ(utf8(page.erro), utf8(prefix + QStringLiteral("o servidor não respondeu em 300 ms")));
    const ResultadoPreco changed = price(7, 1);
    EXPECT_FALSE(changed.ok);
    EXPECT_EQ(utf8(changed.erro),
              utf8(prefix + QStringLiteral("o servidor não respondeu em 300 ms")));
    stub.release();

    // The module recovers once the server answers again.
    module->setRequestTimeout(15s);
    EXPECT_EQ(listPage().size(), 2u);
}

TEST_F(Wire, ConsecutiveCallsReuseOneConnection) {
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(module->ListarProduto(0, QString(), QString(), i + 1).ok);
        ASSERT_TRUE(price(7, 2).ok);
        ASSERT_TRUE(book(7, 1, 1, "ENTRADA").ok);
    }
    EXPECT_EQ(stub.requests().size(), 12u);
    EXPECT_EQ(stub.clientPorts().size(), 1u) << "one TCP connection for the whole series";
}

TEST_F(Wire, TheCallerRunsNoEventLoopWhileItWaits) {
    // A queued event on the calling thread (a second tap, say) must not run during a save.
    bool ranDuringCall = false;
    bool callActive = false;
    QTimer::singleShot(0, [&] { ranDuringCall = callActive; });
    stub.hold();
    std::thread releaser([this] {
        std::this_thread::sleep_for(200ms);
        stub.release();
    });
    callActive = true;
    const ResultadoPreco changed = price(7, 2);
    callActive = false;
    EXPECT_TRUE(changed.ok) << utf8(changed.erro);
    releaser.join();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ranDuringCall);
}

TEST_F(Wire, ListingsOnAWorkerAndBookingsOnTheMainThreadAreSerialisedAndAllAnswered) {
    constexpr int rounds = 25;
    std::atomic<int> listed{0};
    std::thread worker([&] {
        for (int i = 0; i < rounds; ++i) {
            const PaginaProdutos page =
                module->ListarProduto(0, QStringLiteral("CAF"), QStringLiteral("ALFA"), i + 1);
            if (page.ok && page.produtos.size() == 2)
                ++listed;
        }
    });
    int booked = 0;
    for (int i = 0; i < rounds; ++i) {
        if (price(7, 12.5).ok && book(7, 1, 10, "SAIDA").ok)
            ++booked;
    }
    worker.join();
    EXPECT_EQ(listed.load(), rounds);
    EXPECT_EQ(booked, rounds);
    EXPECT_EQ(stub.requests().size(), 3u * rounds);
    EXPECT_EQ(stub.mostInFlight(), 1) << "one request in flight at a time";
}

// Run once more by CTest under LANG=pt_BR.UTF-8: without a locale of its own the module
// writes numbers with the device's separator.
TEST(DeviceLocale, NumbersTravelWithTheDeviceDecimalSeparator) {
    DataFolder folder;
    HttpStub stub;
    Tdm module;
    module.setBaseUrl(stub.baseUrl());
    stub.setReply("/AlterarQtde", 200, quantityReply);
    const ResultadoQtde booked =
        module.AterarQtde(PedidoQtde{7, 1.5, 10, QStringLiteral("ENTRADA"), {}});
    ASSERT_TRUE(booked.ok) << utf8(booked.erro);
    const bool comma = QLocale::system().decimalPoint() == QStringLiteral(",");
    EXPECT_EQ(stub.lastRequest().body,
              comma ? "CODIGO=000007&QTDE=1%2C5&QTD_ATUAL=10&MOVIMENTO=ENTRADA"
                    : "CODIGO=000007&QTDE=1.5&QTD_ATUAL=10&MOVIMENTO=ENTRADA");
    if (qgetenv("LANG").startsWith("pt_BR")) {
        EXPECT_TRUE(comma);
    }
}
