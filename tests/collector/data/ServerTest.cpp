// The data module against a real ServerTallyra over a real Firebird database on loopback.
#include "collector/data/Protocolo.h"
#include "collector/data/Tdm.h"
#include "tests/collector/data/DataFolder.h"
#include "tests/collector/data/ServerProcess.h"

#include <gtest/gtest.h>

#include <QSslCertificate>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using tallyra::collector::PaginaProdutos;
using tallyra::collector::PedidoPreco;
using tallyra::collector::PedidoQtde;
using tallyra::collector::Produto;
using tallyra::collector::ResultadoPreco;
using tallyra::collector::ResultadoQtde;
using tallyra::testing::DataFolder;
using tallyra::testing::ServerProcess;

namespace {

const QString prefix = QStringLiteral("Erro ao listar produto: ");

// The requests in the service's log, one line each ("POST /listarProduto 200 1.0 ms"); the
// other lines come on the service's own time (its search copy ready, or trying again).
QByteArray requestLog(const QByteArray& log) {
    QByteArray kept;
    for (const QByteArray& line : log.split('\n'))
        if (line.startsWith("POST ") || line.startsWith("GET "))
            kept += line + '\n';
    return kept;
}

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

    std::vector<Produto> firstPage() {
        const PaginaProdutos page = module->ListarProduto(0, QString(), QStringLiteral("ALFA"), 1);
        EXPECT_TRUE(page.ok) << page.erro.toStdString();
        EXPECT_FALSE(page.erroLeitura);
        return page.produtos;
    }

    // The listed product with that code, from the first page.
    std::optional<Produto> listedRow(int code) {
        for (const Produto& produto : firstPage()) {
            if (produto.codigo == code)
                return produto;
        }
        return std::nullopt;
    }

    ResultadoQtde book(qint32 code, double quantity, double stock, const char* movement) {
        return module->AterarQtde(
            PedidoQtde{code, quantity, stock, QString::fromLatin1(movement), {}});
    }

    ResultadoPreco price(qint32 code, double price) {
        return module->AterarPreco(PedidoPreco{code, price, {}});
    }

    // A whole page listed twice alike.
    static bool samePage(const std::vector<Produto>& a, const std::vector<Produto>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                          [](const Produto& x, const Produto& y) {
                              return x.codigo == y.codigo && x.descricao == y.descricao &&
                                     x.precoVenda == y.precoVenda && x.codBarra == y.codBarra &&
                                     x.qtdAtual == y.qtdAtual && x.precoCusto == y.precoCusto;
                          });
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

TEST_F(RealServer, ListsPagesOfProductsAndAnEmptyPageForNoMatch) {
    const std::vector<Produto> page = firstPage();
    ASSERT_EQ(page.size(), 10u);
    for (const Produto& product : page) {
        EXPECT_GT(product.codigo, 0);
        EXPECT_FALSE(product.descricao.isEmpty());
    }

    const PaginaProdutos second = module->ListarProduto(0, QString(), QStringLiteral("ALFA"), 2);
    ASSERT_TRUE(second.ok);
    ASSERT_FALSE(second.produtos.empty());
    EXPECT_FALSE(samePage({second.produtos.front()}, {page.front()}));

    const PaginaProdutos none =
        module->ListarProduto(0, QStringLiteral("nada-assim-existe"), QStringLiteral("ALFA"), 1);
    EXPECT_TRUE(none.ok) << none.erro.toStdString();
    EXPECT_TRUE(none.produtos.empty());
    EXPECT_TRUE(none.erro.isEmpty());
}

TEST_F(RealServer, ABookingAndAPriceChangeReachTheDatabase) {
    const std::vector<Produto> page = firstPage();
    ASSERT_FALSE(page.empty());
    const Produto product = page.front();
    const int code = product.codigo;
    const double stock = product.qtdAtual;

    const ResultadoPreco changed = price(code, 12.5);
    ASSERT_TRUE(changed.ok) << changed.erro.toStdString();
    // 1.5 travels as "1,5" and the server, on the comma too, reads it back as 1.5.
    const ResultadoQtde booked = book(code, 1.5, stock, "ENTRADA");
    ASSERT_TRUE(booked.ok) << booked.erro.toStdString();
    // The product as the server read it back after the update.
    ASSERT_TRUE(booked.produto);
    EXPECT_EQ(booked.produto->codigo, code);
    EXPECT_EQ(booked.produto->descricao, product.descricao);
    EXPECT_DOUBLE_EQ(booked.produto->precoVenda, 12.5);
    EXPECT_DOUBLE_EQ(booked.produto->precoCusto, product.precoCusto);
    EXPECT_DOUBLE_EQ(booked.produto->qtdAtual, stock + 1.5);
    EXPECT_EQ(booked.produto->codBarra, QString());

    auto row = listedRow(code);
    ASSERT_TRUE(row);
    EXPECT_DOUBLE_EQ(row->qtdAtual, stock + 1.5);
    EXPECT_DOUBLE_EQ(row->precoVenda, 12.5);

    const ResultadoQtde out = book(code, 2, stock + 1.5, "SAIDA");
    ASSERT_TRUE(out.ok) << out.erro.toStdString();
    ASSERT_TRUE(out.produto);
    EXPECT_DOUBLE_EQ(out.produto->qtdAtual, stock - 0.5);
    row = listedRow(code);
    ASSERT_TRUE(row);
    EXPECT_DOUBLE_EQ(row->qtdAtual, stock - 0.5);

    // No product has the code: refused (404), nothing changed, no row read back.
    const ResultadoQtde unknown = book(9999999, 1, 1, "ENTRADA");
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.erro, prefix + QStringLiteral("404"));
    EXPECT_FALSE(unknown.produto);
}

TEST_F(RealServer, WrongCredentialsFailWith401AndChangeNothing) {
    const std::vector<Produto> before = firstPage();
    ASSERT_FALSE(before.empty());
    const int code = before.front().codigo;

    module->setCredentials(QString::fromLatin1(ServerProcess::userName), QStringLiteral("errada"));
    const PaginaProdutos page = module->ListarProduto(0, QString(), QString(), 1);
    EXPECT_FALSE(page.ok);
    EXPECT_EQ(page.erro, prefix + QStringLiteral("401"));
    EXPECT_EQ(price(code, 99).erro, prefix + QStringLiteral("401"));
    const ResultadoQtde booked = book(code, 5, 0, "ENTRADA");
    EXPECT_FALSE(booked.ok);
    EXPECT_EQ(booked.erro, prefix + QStringLiteral("401"));

    module->setCredentials(QString::fromLatin1(ServerProcess::userName),
                           QString::fromLatin1(ServerProcess::password));
    EXPECT_TRUE(samePage(firstPage(), before));
}

TEST_F(RealServer, AFailingOperationGives500) {
    const std::vector<Produto> before = firstPage();
    ASSERT_FALSE(before.empty());
    const int code = before.front().codigo;

    // The movement kind is matched exactly, upper case.
    const ResultadoQtde booked = book(code, 1, 1, "entrada");
    EXPECT_FALSE(booked.ok);
    EXPECT_EQ(booked.erro, prefix + QStringLiteral("500"));
    // A price that is no number.
    const ResultadoPreco changed = price(code, std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(changed.ok);
    EXPECT_EQ(changed.erro, prefix + QStringLiteral("500"));
    EXPECT_TRUE(samePage(firstPage(), before));
}

// A service of its own, switched off halfway.
using RealServerSwitchedOff = ServiceClient;

TEST_F(RealServerSwitchedOff, FailsEveryOperationWithTheConnectionError) {
    ServerProcess own(5);
    ASSERT_TRUE(own.ready()) << own.failure().toStdString();
    useServer(own);
    ASSERT_FALSE(firstPage().empty());
    own.stop();
    const QString expected =
        prefix +
        QStringLiteral("conexão recusada pelo servidor 127.0.0.1:%1").arg(own.baseUrl().port());
    EXPECT_EQ(module->ListarProduto(0, QString(), QString(), 1).erro, expected);
    EXPECT_EQ(book(1, 1, 1, "ENTRADA").erro, expected);
    EXPECT_EQ(price(1, 1).erro, expected);
}

TEST_F(RealServer, ListingsOnAWorkerWhileTheMainThreadBooks) {
    const std::vector<Produto> page = firstPage();
    ASSERT_FALSE(page.empty());
    const int code = page.front().codigo;
    const double stock = page.front().qtdAtual;

    constexpr int rounds = 10;
    int listed = 0;
    std::thread worker([&] {
        for (int i = 0; i < rounds; ++i) {
            const PaginaProdutos rows =
                module->ListarProduto(0, QString(), QStringLiteral("ALFA"), i % 3 + 1);
            if (rows.ok && !rows.produtos.empty())
                ++listed;
        }
    });
    int booked = 0;
    for (int i = 0; i < rounds; ++i) {
        if (price(code, 7.25).ok && book(code, 1, stock + i, "ENTRADA").ok)
            ++booked;
    }
    worker.join();
    EXPECT_EQ(listed, rounds);
    EXPECT_EQ(booked, rounds);
    const auto row = listedRow(code);
    ASSERT_TRUE(row);
    EXPECT_DOUBLE_EQ(row->qtdAtual, stock + rounds);
}

// Over HTTPS: the certificate the service made is the one its secure port presents, learnt
// from the handshake alone; pinned, the same pages and changes go through it.
TEST_F(RealServer, OverHttpsWithItsCertificatePinnedTheSamePagesAndChanges) {
    const std::vector<Produto> plain = firstPage();
    const QByteArray before = requestLog(shared->log());

    const tallyra::collector::ConsultaCertificado consulta =
        module->consultarCertificado(shared->secureUrl());
    ASSERT_TRUE(consulta.seguro) << consulta.erro.toStdString();
    EXPECT_EQ(consulta.impressao, shared->fingerprint());
    EXPECT_EQ(requestLog(shared->log()), before) << "asking for the certificate sends no request";

    module->confirmarImpressao(shared->secureUrl(), consulta.impressao, false);
    module->setBaseUrl(shared->secureUrl());
    EXPECT_TRUE(module->conexaoSegura());
    EXPECT_TRUE(samePage(firstPage(), plain));
    const int code = plain.front().codigo;
    ASSERT_TRUE(price(code, 8.75).ok);
    const ResultadoQtde booked = book(code, 1, plain.front().qtdAtual, "ENTRADA");
    ASSERT_TRUE(booked.ok) << booked.erro.toStdString();
    ASSERT_TRUE(booked.produto);
    EXPECT_DOUBLE_EQ(booked.produto->precoVenda, 8.75);
}

// A certificate other than the one confirmed (or none confirmed at all): the connection is
// dropped after the handshake, and the service never sees a request.
TEST_F(RealServer, OverHttpsAnotherCertificateIsRefusedBeforeAnythingIsSent) {
    const QString other(64, QLatin1Char('A'));
    for (const QString& pin : {other, QString()}) {
        SCOPED_TRACE(pin.isEmpty() ? "none confirmed" : "another confirmed");
        useServer(*shared);
        if (!pin.isEmpty())
            module->confirmarImpressao(shared->secureUrl(), pin, false);
        module->setBaseUrl(shared->secureUrl());
        const QByteArray before = requestLog(shared->log());
        const PaginaProdutos page = module->ListarProduto(0, QString(), QString(), 1);
        EXPECT_FALSE(page.ok);
        EXPECT_TRUE(page.erro.startsWith(
            prefix + QString::fromUtf8(tallyra::collector::kCertificadoNaoConfirmado)))
            << page.erro.toStdString();
        EXPECT_TRUE(page.erro.endsWith(QStringLiteral("nada foi enviado")))
            << page.erro.toStdString();
        EXPECT_FALSE(price(1, 1).ok);
        EXPECT_EQ(requestLog(shared->log()), before) << "no request reached the service";
    }
}

namespace {

QString pemFingerprint(const std::string& file) {
    const QList<QSslCertificate> certificates =
        QSslCertificate::fromPath(QString::fromStdString(file));
    return certificates.isEmpty() ? QString()
                                  : tallyra::collector::fingerprintOf(certificates.front().toDer());
}

void removeFiles(const ServerProcess& server, std::initializer_list<const char*> names) {
    for (const char* name : names)
        std::remove(server.file(name).c_str());
}

} // namespace

// A service that made its own certificate before it had an authority: a handheld that pinned
// that certificate moves to the authority without a question, because the service proves in a
// handshake that it still holds the old key; a certificate the same authority signs later is
// accepted as it is; and without the old key nothing moves: the handheld is refused as before
// (the person reads the secure QR code again).
TEST(ServerAuthority, AnOldPinMovesToTheAuthorityOnlyWhereTheOldKeyProvesIt) {
    ServerProcess server(20);
    ASSERT_TRUE(server.ready()) << server.failure().toStdString();
    server.stop();
    // The folder as an earlier version left it: a certificate that signs itself, no authority.
    removeFiles(server, {"ServerTallyra-ca.crt", "ServerTallyra-ca.key", "ServerTallyra.crt",
                         "ServerTallyra.key"});
    const std::string make =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 "
        "-subj /CN=antigo -addext subjectAltName=IP:127.0.0.1 "
        "-addext basicConstraints=critical,CA:FALSE -keyout " +
        server.file("ServerTallyra.key") + " -out " + server.file("ServerTallyra.crt") +
        " > /dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const QString old = pemFingerprint(server.file("ServerTallyra.crt"));
    ASSERT_TRUE(server.restart()) << server.failure().toStdString();
    const QString authority = server.fingerprint();
    ASSERT_EQ(authority.size(), 64);
    EXPECT_NE(authority, old);

    auto pinnedTo = [&](const QString& pin) {
        auto module = std::make_unique<Tdm>();
        module->setCredentials(QString::fromLatin1(ServerProcess::userName),
                               QString::fromLatin1(ServerProcess::password));
        module->confirmarImpressao(server.secureUrl(), pin, false);
        module->setBaseUrl(server.secureUrl());
        return module;
    };
    auto lists = [](Tdm& module) {
        return module.ListarProduto(0, QString(), QString(), 1);
    };
    const QString refused =
        prefix + QString::fromUtf8(tallyra::collector::kCertificadoNaoConfirmado);

    auto moved = pinnedTo(old);
    EXPECT_TRUE(lists(*moved).erro.startsWith(refused));
    EXPECT_EQ(moved->migrarImpressao(server.secureUrl()), authority);
    EXPECT_EQ(moved->impressaoConfirmada(server.secureUrl()), authority);
    const PaginaProdutos through = lists(*moved);
    EXPECT_TRUE(through.ok) << through.erro.toStdString();

    // A new certificate from the same authority (the old one gone, made again on start).
    server.stop();
    removeFiles(server, {"ServerTallyra.crt", "ServerTallyra.key"});
    ASSERT_TRUE(server.restart()) << server.failure().toStdString();
    EXPECT_EQ(server.fingerprint(), authority);
    const PaginaProdutos renewed = lists(*moved);
    EXPECT_TRUE(renewed.ok) << renewed.erro.toStdString();

    // Another authority's certificate, for the same address, is refused.
    auto other = pinnedTo(QString(64, QLatin1Char('B')));
    EXPECT_TRUE(lists(*other).erro.startsWith(refused));

    // Without the old key there is no proof: nothing moves.
    server.stop();
    removeFiles(server, {"ServerTallyra-anterior.crt", "ServerTallyra-anterior.key"});
    ASSERT_TRUE(server.restart()) << server.failure().toStdString();
    auto stranded = pinnedTo(old);
    EXPECT_TRUE(lists(*stranded).erro.startsWith(refused));
    EXPECT_TRUE(stranded->migrarImpressao(server.secureUrl()).isEmpty());
    EXPECT_EQ(stranded->impressaoConfirmada(server.secureUrl()), old);
    EXPECT_TRUE(lists(*stranded).erro.startsWith(refused));
}
