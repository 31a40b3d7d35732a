// The data module against a real ServerTallyra over a real Firebird database on loopback.
#include "collector/data/Tdm.h"
#include "tests/collector/data/DataFolder.h"
#include "tests/collector/data/ServerProcess.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <thread>

#include <QJsonObject>

using tallyra::testing::DataFolder;
using tallyra::testing::ServerProcess;

namespace {

const QString prefix = QStringLiteral("Erro ao listar produto: ");

// A data module pointed at a running service, with its credentials and the server's comma.
class ServiceClient : public ::testing::Test {
protected:
    void useServer(const ServerProcess& server) {
        module = std::make_unique<Tdm>();
        module->setBaseUrl(server.baseUrl());
        module->setCredentials(QString::fromLatin1(ServerProcess::userName),
                               QString::fromLatin1(ServerProcess::password));
        module->setNumberLocale(QLocale(QStringLiteral("pt_BR")));
    }

    QJsonArray firstPage() {
        QJsonArray page;
        QString erro;
        EXPECT_TRUE(module->ListarProduto(0, QString(), QStringLiteral("ALFA"), 1, page, erro))
            << erro.toStdString();
        return page;
    }

    // The listed row of a product, from the first page.
    std::optional<QJsonObject> listedRow(int code) {
        for (const QJsonValue& row : firstPage()) {
            if (row.toObject().value(QStringLiteral("CODIGO")).toInt() == code)
                return row.toObject();
        }
        return std::nullopt;
    }

    DataFolder folder;
    std::unique_ptr<Tdm> module;
};

// One service for the suite; every case reads the values it changes first, so the cases do
// not depend on each other's order.
class RealServer : public ServiceClient {
protected:
    static void SetUpTestSuite() { shared = std::make_unique<ServerProcess>(30); }
    static void TearDownTestSuite() { shared.reset(); }

    void SetUp() override {
        ASSERT_TRUE(shared->ready()) << shared->failure().toStdString();
        useServer(*shared);
    }

    static inline std::unique_ptr<ServerProcess> shared;
};

} // namespace

TEST_F(RealServer, ListsPagesOfProductRecordsAndAnEmptyArrayForNoMatch) {
    const QJsonArray page = firstPage();
    ASSERT_EQ(page.size(), 10);
    for (const QJsonValue& row : page) {
        const QJsonObject product = row.toObject();
        EXPECT_GT(product.value(QStringLiteral("CODIGO")).toInt(), 0);
        EXPECT_TRUE(product.value(QStringLiteral("DESCRICAO")).isString());
        EXPECT_TRUE(product.value(QStringLiteral("PRECOVENDA")).isDouble());
        EXPECT_TRUE(product.value(QStringLiteral("QTD_ATUAL")).isDouble());
        EXPECT_TRUE(product.value(QStringLiteral("PRECOCUSTO")).isDouble());
        const QJsonValue barcode = product.value(QStringLiteral("CODBARRA"));
        EXPECT_TRUE(barcode.isString() || barcode.isNull());
    }

    QJsonArray second;
    QString erro;
    ASSERT_TRUE(module->ListarProduto(0, QString(), QStringLiteral("ALFA"), 2, second, erro));
    ASSERT_FALSE(second.isEmpty());
    EXPECT_NE(second.at(0), page.at(0));

    QJsonArray none{1};
    EXPECT_TRUE(module->ListarProduto(0, QStringLiteral("nada-assim-existe"),
                                      QStringLiteral("ALFA"), 1, none, erro))
        << erro.toStdString();
    EXPECT_TRUE(none.isEmpty());
    EXPECT_TRUE(erro.isEmpty());
}

TEST_F(RealServer, ABookingAndAPriceChangeReachTheDatabase) {
    const QJsonArray page = firstPage();
    ASSERT_FALSE(page.isEmpty());
    const QJsonObject product = page.at(0).toObject();
    const int code = product.value(QStringLiteral("CODIGO")).toInt();
    const double stock = product.value(QStringLiteral("QTD_ATUAL")).toDouble();

    QJsonArray result;
    QString erro;
    ASSERT_TRUE(module->AterarPreco(code, 12.5, result, erro)) << erro.toStdString();
    // 1.5 travels as "1,5" and the server, on the comma too, reads it back as 1.5.
    ASSERT_TRUE(module->AterarQtde(code, 1.5, stock, QStringLiteral("ENTRADA"), result, erro))
        << erro.toStdString();
    EXPECT_EQ(result, page) << "a copy of the last listed page";

    auto row = listedRow(code);
    ASSERT_TRUE(row);
    EXPECT_DOUBLE_EQ(row->value(QStringLiteral("QTD_ATUAL")).toDouble(), stock + 1.5);
    EXPECT_DOUBLE_EQ(row->value(QStringLiteral("PRECOVENDA")).toDouble(), 12.5);

    ASSERT_TRUE(module->AterarQtde(code, 2, stock + 1.5, QStringLiteral("SAIDA"), result, erro))
        << erro.toStdString();
    row = listedRow(code);
    ASSERT_TRUE(row);
    EXPECT_DOUBLE_EQ(row->value(QStringLiteral("QTD_ATUAL")).toDouble(), stock - 0.5);
}

TEST_F(RealServer, WrongCredentialsFailWith401AndChangeNothing) {
    const QJsonArray before = firstPage();
    ASSERT_FALSE(before.isEmpty());
    const int code = before.at(0).toObject().value(QStringLiteral("CODIGO")).toInt();

    module->setCredentials(QString::fromLatin1(ServerProcess::userName), QStringLiteral("errada"));
    QJsonArray page;
    QString erro;
    EXPECT_FALSE(module->ListarProduto(0, QString(), QString(), 1, page, erro));
    EXPECT_EQ(erro, prefix + QStringLiteral("401"));
    EXPECT_FALSE(module->AterarPreco(code, 99, page, erro));
    EXPECT_EQ(erro, prefix + QStringLiteral("401"));
    EXPECT_FALSE(module->AterarQtde(code, 5, 0, QStringLiteral("ENTRADA"), page, erro));
    EXPECT_EQ(erro, prefix + QStringLiteral("401"));

    module->setCredentials(QString::fromLatin1(ServerProcess::userName),
                           QString::fromLatin1(ServerProcess::password));
    EXPECT_EQ(firstPage(), before);
}

TEST_F(RealServer, AFailingOperationGives500) {
    const QJsonArray before = firstPage();
    ASSERT_FALSE(before.isEmpty());
    const int code = before.at(0).toObject().value(QStringLiteral("CODIGO")).toInt();

    QJsonArray page;
    QString erro;
    // The movement kind is matched exactly, upper case.
    EXPECT_FALSE(module->AterarQtde(code, 1, 1, QStringLiteral("entrada"), page, erro));
    EXPECT_EQ(erro, prefix + QStringLiteral("500"));
    // A price that is no number.
    EXPECT_FALSE(module->AterarPreco(code, std::numeric_limits<double>::quiet_NaN(), page, erro));
    EXPECT_EQ(erro, prefix + QStringLiteral("500"));
    EXPECT_EQ(firstPage(), before);
}

// A service of its own, switched off halfway.
using RealServerSwitchedOff = ServiceClient;

TEST_F(RealServerSwitchedOff, FailsEveryOperationWithTheConnectionError) {
    ServerProcess own(5);
    ASSERT_TRUE(own.ready()) << own.failure().toStdString();
    useServer(own);
    ASSERT_FALSE(firstPage().isEmpty());
    own.stop();
    const QString expected =
        prefix +
        QStringLiteral("conexão recusada pelo servidor 127.0.0.1:%1").arg(own.baseUrl().port());
    QJsonArray page;
    QString erro;
    EXPECT_FALSE(module->ListarProduto(0, QString(), QString(), 1, page, erro));
    EXPECT_EQ(erro, expected);
    EXPECT_FALSE(module->AterarQtde(1, 1, 1, QStringLiteral("ENTRADA"), page, erro));
    EXPECT_EQ(erro, expected);
    EXPECT_FALSE(module->AterarPreco(1, 1, page, erro));
    EXPECT_EQ(erro, expected);
}

TEST_F(RealServer, ListingsOnAWorkerWhileTheMainThreadBooks) {
    const QJsonArray page = firstPage();
    ASSERT_FALSE(page.isEmpty());
    const int code = page.at(0).toObject().value(QStringLiteral("CODIGO")).toInt();
    const double stock = page.at(0).toObject().value(QStringLiteral("QTD_ATUAL")).toDouble();

    constexpr int rounds = 10;
    int listed = 0;
    std::thread worker([&] {
        for (int i = 0; i < rounds; ++i) {
            QJsonArray rows;
            QString erro;
            if (module->ListarProduto(0, QString(), QStringLiteral("ALFA"), i % 3 + 1, rows,
                                      erro) &&
                !rows.isEmpty())
                ++listed;
        }
    });
    int booked = 0;
    for (int i = 0; i < rounds; ++i) {
        QJsonArray rows;
        QString erro;
        if (module->AterarPreco(code, 7.25, rows, erro) &&
            module->AterarQtde(code, 1, stock + i, QStringLiteral("ENTRADA"), rows, erro))
            ++booked;
    }
    worker.join();
    EXPECT_EQ(listed, rounds);
    EXPECT_EQ(booked, rounds);
    const auto row = listedRow(code);
    ASSERT_TRUE(row);
    EXPECT_DOUBLE_EQ(row->value(QStringLiteral("QTD_ATUAL")).toDouble(), stock + rounds);
}
