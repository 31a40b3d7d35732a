#include "tests/server/app/ServiceFixture.h"

#include <chrono>
#include <thread>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tallyra::testing {
namespace {

// The page's data as a manager's browser reads it: signed in through the console's form, with
// the session's cookie.
class InicioServiceTest : public ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        restartService(serviceSection() + "[Gerentes]\ncarla=" +
                       tallyra::service::PasswordHash::make("carla123", 1000) + "\n");
        const std::string origin =
            std::string(secure() ? "https" : "http") + "://127.0.0.1:" + std::to_string(port);
        const auto signedIn = client(false)->Post("/console/entrar", {{"Origin", origin}},
                                                  "usuario=carla&senha=carla123",
                                                  "application/x-www-form-urlencoded");
        ASSERT_TRUE(signedIn);
        ASSERT_EQ(signedIn->status, 303) << signedIn->body;
        const std::string cookie = signedIn->get_header_value("Set-Cookie");
        m_cookie = cookie.substr(0, cookie.find(';'));
    }

    QJsonObject inicio() const {
        const auto reply = client(false)->Get("/console/api/inicio", {{"Cookie", m_cookie}});
        EXPECT_TRUE(reply);
        if (!reply)
            return {};
        EXPECT_EQ(reply->status, 200) << reply->body;
        return QJsonDocument::fromJson(QByteArray::fromStdString(reply->body)).object();
    }

    std::string m_cookie;
};

TEST_P(InicioServiceTest, AsksForAManagersSession) {
    EXPECT_EQ(client(false)->Get("/console/api/inicio")->status, 401);
    // A handheld's credentials open the operations, not the console.
    EXPECT_EQ(client(true)->Get("/console/api/inicio")->status, 401);
}

TEST_P(InicioServiceTest, ShowsTheRunningServiceAndWhoTalksToIt) {
    QJsonObject json = inicio();
    EXPECT_TRUE(json["conectados"].toArray().isEmpty());
    const QJsonObject servico = json["servico"].toObject();
    EXPECT_TRUE(servico["ligado"].toBool());
    EXPECT_EQ(servico["porta"].toInt(), setup->boundPort());
    EXPECT_EQ(servico["portaSegura"].toInt(), setup->boundSecurePort());
    EXPECT_EQ(servico["banco"].toString(), "OK");
    EXPECT_EQ(json["impressaoDigital"].toString().toStdString(), setup->fingerprint());
    // Listening on loopback alone, that is the one address to give.
    const QJsonArray enderecos = json["enderecos"].toArray();
    ASSERT_EQ(enderecos.size(), 1);
    EXPECT_EQ(enderecos[0].toObject()["texto"].toString().toStdString(),
              "127.0.0.1:" + std::to_string(setup->boundPort()));

    // Requests of a handheld, one refused for its password: only the answered ones count.
    listPage("codigo=0&termo_busca=CAF&pagina=1&camerabarras=ALFA");
    ASSERT_TRUE(post("/AlterarQtde", "CODIGO=000015&QTDE=1&QTD_ATUAL=10&MOVIMENTO=ENTRADA"));
    auto stranger = client(false);
    stranger->set_basic_auth("intruso", "errada");
    const auto refused =
        stranger->Post("/listarProduto", "pagina=1", "application/x-www-form-urlencoded");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);

    json = inicio();
    const QJsonArray conectados = json["conectados"].toArray();
    ASSERT_EQ(conectados.size(), 1) << QJsonDocument(conectados).toJson().toStdString();
    const QJsonObject joao = conectados[0].toObject();
    EXPECT_EQ(joao["pessoa"].toString(), kUser);
    EXPECT_EQ(joao["endereco"].toString(), "127.0.0.1");
    EXPECT_EQ(joao["operacao"].toString(), "AlterarQtde");
    EXPECT_EQ(joao["pedidos"].toInt(), 2);

    // The search copy is built in the background once the service starts: the four listable
    // products (code 0 is never listed).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    QJsonObject copia = json["copiaBusca"].toObject();
    while (copia["situacao"].toString() == "montando" && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        copia = inicio()["copiaBusca"].toObject();
    }
    EXPECT_EQ(copia["situacao"].toString(), "pronta");
    EXPECT_EQ(copia["produtos"].toInt(), 4);
    EXPECT_FALSE(copia["atualizada"].isNull());

    // Stopped, the service answers nobody: the route is asked directly.
    setup->setActive(false);
    json =
        QJsonDocument::fromJson(QByteArray::fromStdString(setup->inicio().reply({}).body)).object();
    EXPECT_FALSE(json["servico"].toObject()["ligado"].toBool());
    EXPECT_EQ(json["servico"].toObject()["porta"].toInt(), 0);
    EXPECT_EQ(json["copiaBusca"].toObject()["situacao"].toString(), "parada");
    EXPECT_EQ(json["conectados"].toArray().size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Both, InicioServiceTest, ::testing::ValuesIn(allServiceCases()),
                         serviceCaseName);

} // namespace
} // namespace tallyra::testing
