#include "collector/data/Tdm.h"
#include "tests/collector/data/DataFolder.h"
#include "tests/collector/data/HttpStub.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <QCoreApplication>
#include <QJsonObject>
#include <QTimer>

using namespace std::chrono_literals;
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
const std::string quantityReply =
    R"({"PARAMS":[null], "RESULT":[[{"CODIGO": 7, "DESCRICAO": "CAF\u00C9", "QTD_ATUAL": 8.5}]]})";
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

    QJsonArray listPage(const QString& term = QString()) {
        QJsonArray page;
        QString erro;
        EXPECT_TRUE(module->ListarProduto(0, term, QStringLiteral("ALFA"), 1, page, erro))
            << utf8(erro);
        return page;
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
    QJsonArray page;
    QString erro = QStringLiteral("antigo");
    const QString term = QStringLiteral(" CAFÉ, 500G & x=1+y/z ");
    ASSERT_TRUE(module->ListarProduto(0, term, QStringLiteral("NUMEROS"), 2, page, erro));
    EXPECT_TRUE(erro.isEmpty());

    const CapturedRequest request = stub.lastRequest();
    expectCommonRequest(request, "/listarProduto");
    EXPECT_EQ(request.body, "codigo=0&termo_busca=%20CAF%C3%89%2C%20500G%20%26%20x%3D1%2By%2Fz%20"
                            "&pagina=2&camerabarras=NUMEROS");
    // What a form decoder restores: the very text typed.
    EXPECT_EQ(request.params.find("termo_busca")->second, utf8(term));
    EXPECT_EQ(request.params.find("camerabarras")->second, "NUMEROS");
}

TEST_F(Wire, ListarProdutoHandsBackThePageAsAnArray) {
    const QJsonArray page = listPage();
    ASSERT_EQ(page.size(), 2);
    const QJsonObject first = page.at(0).toObject();
    EXPECT_EQ(first.value(QStringLiteral("CODIGO")).toInt(), 7);
    EXPECT_EQ(first.value(QStringLiteral("DESCRICAO")).toString(),
              QStringLiteral("CAFÉ TORRADO 500G"));
    EXPECT_EQ(first.value(QStringLiteral("PRECOVENDA")).toDouble(), 12.5);
    EXPECT_TRUE(page.at(1).toObject().value(QStringLiteral("CODBARRA")).isNull());

    stub.setReply("/listarProduto", 200, "[]");
    QJsonArray empty{1, 2};
    QString erro;
    EXPECT_TRUE(module->ListarProduto(0, QStringLiteral("nada"), QString(), 9, empty, erro));
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_TRUE(erro.isEmpty());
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
        QJsonArray page;
        QString erro;
        EXPECT_TRUE(
            module->AterarQtde(c.code, c.quantity, c.stock, QStringLiteral("SAIDA"), page, erro))
            << utf8(erro);
        const CapturedRequest request = stub.lastRequest();
        expectCommonRequest(request, "/AlterarQtde");
        EXPECT_EQ(request.body, c.body) << c.code << " " << c.locale;
    }
}

TEST_F(Wire, AterarPrecoSendsCodeAndPriceAndLeavesTheArrayAlone) {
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
        QJsonArray untouched{QStringLiteral("meu")};
        QString erro = QStringLiteral("antigo");
        EXPECT_TRUE(module->AterarPreco(c.code, c.price, untouched, erro));
        EXPECT_TRUE(erro.isEmpty());
        EXPECT_EQ(untouched, QJsonArray{QStringLiteral("meu")});
        const CapturedRequest request = stub.lastRequest();
        expectCommonRequest(request, "/AlterarPreco");
        EXPECT_EQ(request.body, c.body);
    }

    stub.setReply("/AlterarPreco", 500, "Invalid RESTDWParam");
    QJsonArray untouched{QStringLiteral("meu")};
    QString erro;
    EXPECT_FALSE(module->AterarPreco(7, 1, untouched, erro));
    EXPECT_EQ(untouched, QJsonArray{QStringLiteral("meu")});
}

TEST_F(Wire, AterarQtdeHandsBackACopyOfTheLastListedPage) {
    QJsonArray listed = listPage();
    ASSERT_EQ(listed.size(), 2);
    listed.removeAt(0); // the caller's copy is the caller's own

    QJsonArray page;
    QString erro;
    ASSERT_TRUE(module->AterarQtde(7, 1, 10, QStringLiteral("ENTRADA"), page, erro)) << utf8(erro);
    EXPECT_EQ(page.size(), 2) << "the page as listed, not this call's wrapped reply";
    EXPECT_EQ(page.at(0).toObject().value(QStringLiteral("CODIGO")).toInt(), 7);
}

TEST_F(Wire, AterarQtdeAcceptedWithoutAListedPageStillReportsSuccess) {
    // The server has booked the movement; a missing or failed page load must not make the
    // screen offer the same booking again.
    QJsonArray page{1};
    QString erro;
    ASSERT_TRUE(module->AterarQtde(7, 1, 10, QStringLiteral("ENTRADA"), page, erro)) << utf8(erro);
    EXPECT_TRUE(page.isEmpty());

    stub.setReply("/listarProduto", 500, "banco fora do ar");
    QJsonArray failed;
    EXPECT_FALSE(module->ListarProduto(0, QString(), QString(), 1, failed, erro));
    page = QJsonArray{1};
    ASSERT_TRUE(module->AterarQtde(7, 1, 10, QStringLiteral("ENTRADA"), page, erro)) << utf8(erro);
    EXPECT_TRUE(erro.isEmpty());
    EXPECT_TRUE(page.isEmpty());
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
        QJsonArray page{1};
        QString erro;
        EXPECT_FALSE(module->ListarProduto(0, QString(), QString(), 1, page, erro));
        EXPECT_EQ(utf8(erro), utf8(expected)) << "listarProduto";
        EXPECT_TRUE(page.isEmpty());
        EXPECT_FALSE(module->AterarQtde(7, 1, 1, QStringLiteral("SAIDA"), page, erro));
        EXPECT_EQ(utf8(erro), utf8(expected)) << "AlterarQtde";
        EXPECT_FALSE(module->AterarPreco(7, 1, page, erro));
        EXPECT_EQ(utf8(erro), utf8(expected)) << "AlterarPreco";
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
        QJsonArray page{1};
        QString erro;
        EXPECT_FALSE(module->ListarProduto(0, QString(), QString(), 1, page, erro));
        EXPECT_TRUE(erro.startsWith(prefix + QString::fromUtf8(c.reason))) << utf8(erro);
        EXPECT_TRUE(page.isEmpty());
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
    QJsonArray page;
    QString erro;
    EXPECT_FALSE(module->ListarProduto(0, QString(), QString(), 1, page, erro));
    EXPECT_EQ(utf8(erro), utf8(expected));
    EXPECT_FALSE(module->AterarQtde(7, 1, 1, QStringLiteral("SAIDA"), page, erro));
    EXPECT_EQ(utf8(erro), utf8(expected));
    EXPECT_FALSE(module->AterarPreco(7, 1, page, erro));
    EXPECT_EQ(utf8(erro), utf8(expected));
}

TEST_F(Wire, AnUnusableBaseUrlFailsWithoutSending) {
    for (const char* url : {"", "ftp://127.0.0.1:8182", "127.0.0.1"}) {
        module->setBaseUrl(QUrl(QString::fromLatin1(url)));
        QJsonArray page;
        QString erro;
        EXPECT_FALSE(module->ListarProduto(0, QString(), QString(), 1, page, erro)) << url;
        EXPECT_TRUE(erro.startsWith(prefix + QStringLiteral("endereço do servidor inválido")))
            << utf8(erro);
    }
    EXPECT_TRUE(stub.requests().empty());
}

TEST_F(Wire, AServerThatNeverAnswersFailsAfterTheTimeOut) {
    module->setRequestTimeout(300ms);
    stub.hold();
    QJsonArray page;
    QString erro;
    EXPECT_FALSE(module->ListarProduto(0, QString(), QString(), 1, page, erro));
    EXPECT_EQ(utf8(erro), utf8(prefix + QStringLiteral("o servidor não respondeu em 300 ms")));
    EXPECT_FALSE(module->AterarPreco(7, 1, page, erro));
    EXPECT_EQ(utf8(erro), utf8(prefix + QStringLiteral("o servidor não respondeu em 300 ms")));
    stub.release();

    // The module recovers once the server answers again.
    module->setRequestTimeout(15s);
    EXPECT_EQ(listPage().size(), 2);
}

TEST_F(Wire, ConsecutiveCallsReuseOneConnection) {
    QJsonArray page;
    QString erro;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(module->ListarProduto(0, QString(), QString(), i + 1, page, erro));
        ASSERT_TRUE(module->AterarPreco(7, 2, page, erro));
        ASSERT_TRUE(module->AterarQtde(7, 1, 1, QStringLiteral("ENTRADA"), page, erro));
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
    QJsonArray page;
    QString erro;
    EXPECT_TRUE(module->AterarPreco(7, 2, page, erro)) << utf8(erro);
    callActive = false;
    releaser.join();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ranDuringCall);
}

TEST_F(Wire, ListingsOnAWorkerAndBookingsOnTheMainThreadAreSerialisedAndAllAnswered) {
    constexpr int rounds = 25;
    std::atomic<int> listed{0};
    std::thread worker([&] {
        for (int i = 0; i < rounds; ++i) {
            QJsonArray page;
            QString erro;
            if (module->ListarProduto(0, QStringLiteral("CAF"), QStringLiteral("ALFA"), i + 1, page,
                                      erro) &&
                page.size() == 2)
                ++listed;
        }
    });
    int booked = 0;
    for (int i = 0; i < rounds; ++i) {
        QJsonArray page;
        QString erro;
        if (module->AterarPreco(7, 12.5, page, erro) &&
            module->AterarQtde(7, 1, 10, QStringLiteral("SAIDA"), page, erro))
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
    QJsonArray page;
    QString erro;
    ASSERT_TRUE(module.AterarQtde(7, 1.5, 10, QStringLiteral("ENTRADA"), page, erro)) << utf8(erro);
    const bool comma = QLocale::system().decimalPoint() == QStringLiteral(",");
    EXPECT_EQ(stub.lastRequest().body,
              comma ? "CODIGO=000007&QTDE=1%2C5&QTD_ATUAL=10&MOVIMENTO=ENTRADA"
                    : "CODIGO=000007&QTDE=1.5&QTD_ATUAL=10&MOVIMENTO=ENTRADA");
    if (qgetenv("LANG").startsWith("pt_BR")) {
        EXPECT_TRUE(comma);
    }
}
