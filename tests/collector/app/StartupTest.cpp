// The app's start-up and its connection screen, against a stand-in product server on loopback.
#include "collector/app/FrmConexao.h"
#include "collector/app/Inicializacao.h"
#include "collector/app/Ligacoes.h"
#include "collector/app/Principal.h"
#include "collector/camera/FrmCamera.h"
#include "collector/data/BackgroundCall.h"
#include "collector/data/FilaAlteracoes.h"
#include "collector/data/Tdm.h"
#include "collector/overlays/TLoading.h"
#include "collector/overlays/TOverlayLayer.h"
#include "collector/search/FrmPesquisaProduto.h"
#include "collector/search/TProdutoListModel.h"
#include "collector/widgets/TTapImage.h"
#include "server/service/ServiceHost.h"
#include "server/service/TlsIdentity.h"
#include "tests/collector/data/DataFolder.h"
#include "tests/collector/support/BarcodePicture.h"
#include "tests/collector/support/ProductStub.h"
#include "tests/collector/support/TestVideoSource.h"
#include "tests/collector/support/WaitFor.h"
#include "tests/support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <memory>

#include <QCommandLineParser>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTest>

using namespace tallyra::collector;
using namespace tallyra::testing;

namespace {

using tallyra::service::TlsIdentity;

const QString kNaoConfirmada =
    QStringLiteral("A impressão digital não foi confirmada: nada foi enviado ao servidor.");
const QString kCancelada = QStringLiteral("Conexão cancelada: nada foi enviado ao servidor.");
const QString kCertificadoRecusado = QStringLiteral(
    "O servidor apresentou um certificado diferente do confirmado para ele: nada foi enviado. Se "
    "o servidor foi reinstalado, leia o QR Code “Coletor com conexão segura” na tela dele.");

// A loopback port nothing listens on (taken and given back).
int closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

std::shared_ptr<const TlsIdentity> newIdentity() {
    return std::make_shared<const TlsIdentity>(TlsIdentity::create("localhost", {"127.0.0.1"}));
}

const std::vector<std::string> kProducts = {
    ProductStub::product(87, "ARROZ BRANCO TIPO 1 5KG", 27.9, "7896006716112", 36, 21.35),
    ProductStub::product(412, "CAFE TORRADO E MOIDO 500G", 18.9, "7896089011982", 52, 13.2),
};

class Startup : public ::testing::Test {
public:
    void SetUp() override {
        stub.setProducts(kProducts);
        newModule();
        principal = std::make_unique<TFrmPrincipal>();
    }

    void TearDown() override {
        for (QWidget* window : QApplication::topLevelWidgets())
            window->close();
        EXPECT_TRUE(BackgroundCall::waitAll(std::chrono::seconds(60)));
        settle();
        delete FrmPesquisaProduto.data();
        inicio.reset();
        ligacoes.reset();
        principal.reset();
        settle();
        fila.reset();
        module.reset();
    }

    // A data module over the same banco.db, as at the app's next start.
    void newModule() {
        module.reset();
        module = std::make_unique<Tdm>();
    }

    void saveSettings(const QUrl& url, const QString& user, const QString& password) {
        ConnectionSettings settings;
        settings.baseUrl = url;
        settings.userName = user;
        settings.password = password;
        settings.passwordFound = true;
        QString erro;
        module->saveConnectionSettings(settings, erro);
    }

    // The app's start-up over the data module, its screens wired as the app wires them. HTTPS
    // is tried on `portaSegura` for addresses that name no secure port: by default one where
    // nothing listens, so the stand-in's plain address meets a server without HTTPS.
    void start(TOpcoesColetor opcoes = {}) {
        // The audit and count screens write to a queue; nothing here saves, so it sends nothing.
        if (!fila)
            fila = std::make_unique<FilaAlteracoes>(module->databasePath(),
                                                    EnviadorAlteracoes::Ligacoes{});
        ligacoes = std::make_unique<TLigacoes>(*module, *fila, *principal);
        inicio = std::make_unique<TInicializacao>(std::move(opcoes), *module, *ligacoes);
        inicio->setPortaSegura(portaSegura);
        QObject::connect(inicio.get(), &TInicializacao::pesquisaAberta, [this] { opened = true; });
        inicio->Iniciar();
    }

    // Waits until the start-up has come to rest: the search screen open with its first page,
    // or the connection screen waiting for the user.
    void waitForRest() {
        ASSERT_TRUE(waitFor([this] {
            if (BackgroundCall::running() != 0 || TLoading::Layout)
                return false;
            if (opened)
                return FrmPesquisaProduto && FrmPesquisaProduto->model()->count() > 0;
            return inicio->conexao() && inicio->conexao()->isVisible();
        }));
        settle();
    }

    void fillAndConnect(const QString& servidor, const QString& usuario, const QString& senha) {
        TFrmConexao* conexao = inicio->conexao();
        conexao->edtServidor->setText(servidor);
        conexao->edtUsuario->setText(usuario);
        conexao->edtSenha->setText(senha);
        QTest::mouseClick(conexao->btnConectar, Qt::LeftButton);
    }

    QString stubAddress() const {
        return QStringLiteral("127.0.0.1:%1").arg(stub.baseUrl().port());
    }

    TFrmConexao& conexao() { return *inicio->conexao(); }
    QWidget* pagina() { return conexao().paginas->currentWidget(); }

    // Where the machine has no credential store, a saved connection comes back without its
    // password: the person types it again, as they would.
    void senhaSeFaltar() {
        if (opened || !inicio->conexao() || pagina() != conexao().pagFormulario ||
            !conexao().edtSenha->text().isEmpty())
            return;
        conexao().edtSenha->setText(QStringLiteral("s3nha"));
        QTest::mouseClick(conexao().btnConectar, Qt::LeftButton);
        waitForRest();
    }

    // The screen asks before going without protection; the person agrees.
    void usarSemProtecao() {
        ASSERT_EQ(pagina(), conexao().pagSemProtecao);
        QTest::mouseClick(conexao().btnUsarSemProtecao, Qt::LeftButton);
        waitForRest();
    }

    DataFolder folder;
    ProductStub stub;
    std::unique_ptr<Tdm> module;
    std::unique_ptr<TFrmPrincipal> principal;
    std::unique_ptr<FilaAlteracoes> fila;
    std::unique_ptr<TLigacoes> ligacoes;
    std::unique_ptr<TInicializacao> inicio;
    bool opened = false;
    int portaSegura = closedPort();
};

} // namespace

TEST(StartupOptions, ServerAndUserFromTheCommandLineAndThePasswordOnlyFromTheEnvironment) {
    const struct {
        QStringList arguments;
        const char* senha; // TALLYRA_SENHA; nullptr: not set
        const char* servidor;
        const char* usuario;
        bool temSenha;
    } cases[] = {
        {{"TallyraColetor"}, nullptr, "", "", false},
        {{"TallyraColetor", "--servidor", "192.168.0.10", "--usuario", "caixa1"},
         "s3nha",
         "192.168.0.10",
         "caixa1",
         true},
        {{"TallyraColetor", "--servidor=http://10.0.0.5:9000"},
         "",
         "http://10.0.0.5:9000",
         "",
         true},
    };
    for (const auto& c : cases) {
        QCommandLineParser parser;
        configurarOpcoes(parser);
        ASSERT_TRUE(parser.parse(c.arguments)) << parser.errorText().toStdString();
        QProcessEnvironment env;
        if (c.senha)
            env.insert(QStringLiteral("TALLYRA_SENHA"), QString::fromLatin1(c.senha));
        const TOpcoesColetor opcoes = opcoesDe(parser, env);
        EXPECT_EQ(opcoes.servidor.toStdString(), c.servidor);
        EXPECT_EQ(opcoes.usuario.toStdString(), c.usuario);
        EXPECT_EQ(opcoes.senha.has_value(), c.temSenha);
        if (c.senha) {
            EXPECT_EQ(opcoes.senha->toStdString(), c.senha);
        }
    }
    // There is no option that takes a password.
    QCommandLineParser parser;
    configurarOpcoes(parser);
    EXPECT_FALSE(parser.parse({"TallyraColetor", "--senha", "x"}));
}

TEST(ConnectionAddress, AnAddressAsShownByTheServerOrAFullUrl) {
    const struct {
        const char* typed;
        const char* url; // empty: refused
    } cases[] = {
        {"192.168.0.10", "http://192.168.0.10:8182"},
        {" 192.168.0.10 ", "http://192.168.0.10:8182"},
        {"192.168.0.10:9000", "http://192.168.0.10:9000"},
        {"http://servidor.loja:8182", "http://servidor.loja:8182"},
        {"", ""},
        {"192.168.0 .10", ""},
        {"ftp://192.168.0.10", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TFrmConexao::urlDoServidor(QString::fromLatin1(c.typed)).toString().toStdString(),
                  c.url)
            << c.typed;
}

TEST_F(Startup, FirstStartAsksForTheConnectionThenOpensTheSearchAndKeepsTheSettings) {
    start();
    waitForRest();
    TFrmConexao* conexao = inicio->conexao();
    ASSERT_TRUE(conexao);
    EXPECT_TRUE(conexao->isVisible());
    EXPECT_EQ(conexao->edtServidor->text(), QString());
    EXPECT_EQ(stub.requestCount(), 0u);

    // The stand-in has no HTTPS: nothing goes to it until the person agrees.
    fillAndConnect(stubAddress(), QStringLiteral("coletor"), QStringLiteral("s3nha"));
    waitForRest();
    ASSERT_EQ(pagina(), conexao->pagSemProtecao);
    EXPECT_TRUE(conexao->lblSemProtecao->text().startsWith(
        QStringLiteral("O servidor 127.0.0.1 não oferece conexão segura (")))
        << conexao->lblSemProtecao->text().toStdString();
    EXPECT_EQ(stub.requestCount(), 0u);
    QTest::mouseClick(conexao->btnCancelarSemProtecao, Qt::LeftButton);
    EXPECT_EQ(pagina(), conexao->pagFormulario);
    EXPECT_EQ(conexao->lblErro->text(), kCancelada);
    EXPECT_EQ(stub.requestCount(), 0u);

    QTest::mouseClick(conexao->btnConectar, Qt::LeftButton);
    waitForRest();
    usarSemProtecao();
    ASSERT_TRUE(opened);
    ASSERT_TRUE(FrmPesquisaProduto);
    EXPECT_TRUE(FrmPesquisaProduto->isVisible());
    EXPECT_EQ(FrmPesquisaProduto->model()->count(), 2);
    EXPECT_FALSE(inicio->conexao()) << "the connection screen closes";
    EXPECT_TRUE(FrmPesquisaProduto->imgSemProtecao->isVisible()) << "the open lock in the title";

    // The next start finds the address, the user and the consent in banco.db.
    newModule();
    const ConnectionSettings saved = module->loadConnectionSettings();
    EXPECT_EQ(saved.baseUrl, stub.baseUrl().adjusted(QUrl::StripTrailingSlash));
    EXPECT_EQ(saved.userName, QStringLiteral("coletor"));
    EXPECT_TRUE(module->semProtecaoAceita(stub.baseUrl()));
}

// Settings saved by an earlier version (a plain server, no consent asked then) ask once.
TEST_F(Startup, APlainServerSavedWithoutConsentAsksOnceThenOpensAtOnce) {
    saveSettings(stub.baseUrl(), QStringLiteral("coletor"), QStringLiteral("s3nha"));
    newModule();
    start();
    waitForRest();
    senhaSeFaltar();
    ASSERT_FALSE(opened);
    EXPECT_EQ(stub.requestCount(), 0u);
    usarSemProtecao();
    EXPECT_TRUE(opened);
}

TEST_F(Startup, SavedSettingsOpenTheSearchAtOnceOrAskOnlyForAPasswordTheStoreLost) {
    saveSettings(stub.baseUrl(), QStringLiteral("coletor"), QStringLiteral("s3nha"));
    module->aceitarSemProtecao(stub.baseUrl(), true);
    newModule();
    start();
    waitForRest();
    if (!opened) {
        // A machine without a credential store keeps the password for one run only: the
        // next start asks for it, with the rest filled in, and tries nothing before.
        TFrmConexao* conexao = inicio->conexao();
        ASSERT_TRUE(conexao);
        EXPECT_FALSE(module->credentialStoreAvailable());
        EXPECT_EQ(conexao->edtServidor->text(), stub.baseUrl().toString());
        EXPECT_EQ(conexao->edtUsuario->text(), QStringLiteral("coletor"));
        EXPECT_EQ(conexao->edtSenha->text(), QString());
        EXPECT_EQ(stub.requestCount(), 0u);
        conexao->edtSenha->setText(QStringLiteral("s3nha"));
        QTest::mouseClick(conexao->btnConectar, Qt::LeftButton);
        waitForRest();
    }
    EXPECT_TRUE(opened);
    EXPECT_TRUE(FrmPesquisaProduto && FrmPesquisaProduto->isVisible());
}

TEST_F(Startup, AServerThatCannotBeReachedBringsTheConnectionScreenFilledWithTheReason) {
    TOpcoesColetor opcoes;
    opcoes.servidor = QStringLiteral("http://127.0.0.1:9");
    opcoes.usuario = QStringLiteral("coletor");
    opcoes.senha = QStringLiteral("s3nha");
    start(opcoes);
    waitForRest();
    EXPECT_FALSE(opened);
    TFrmConexao* conexao = inicio->conexao();
    ASSERT_TRUE(conexao);
    EXPECT_TRUE(conexao->isVisible());
    EXPECT_EQ(conexao->edtServidor->text(), QStringLiteral("http://127.0.0.1:9"));
    EXPECT_EQ(conexao->edtUsuario->text(), QStringLiteral("coletor"));
    EXPECT_TRUE(conexao->lblErro->isVisible());
    EXPECT_TRUE(conexao->lblErro->text().startsWith(
        QStringLiteral("Não foi possível conectar ao servidor. Erro ao listar produto: ")))
        << conexao->lblErro->text().toStdString();

    // Put right on the screen, it goes on to the search once the person agrees to go
    // without protection.
    conexao->edtServidor->setText(stubAddress());
    QTest::mouseClick(conexao->btnConectar, Qt::LeftButton);
    waitForRest();
    usarSemProtecao();
    EXPECT_TRUE(opened);
}

// An "http://" address on the command line is the operator's choice of a plain connection,
// for this run only.
TEST_F(Startup, TheCommandLineConnectionServesThisRunOnly) {
    TOpcoesColetor opcoes;
    opcoes.servidor = QStringLiteral("http://") + stubAddress();
    opcoes.usuario = QStringLiteral("quiosque");
    opcoes.senha = QStringLiteral("s3nha");
    start(opcoes);
    waitForRest();
    ASSERT_TRUE(opened);
    EXPECT_EQ(module->baseUrl(), TFrmConexao::urlDoServidor(stubAddress()));
    EXPECT_EQ(module->userName(), QStringLiteral("quiosque"));
    EXPECT_TRUE(FrmPesquisaProduto->imgSemProtecao->isVisible());

    newModule();
    const ConnectionSettings saved = module->loadConnectionSettings();
    EXPECT_TRUE(saved.baseUrl.isEmpty());
    EXPECT_TRUE(saved.userName.isEmpty());
    EXPECT_FALSE(module->semProtecaoAceita(stub.baseUrl()));
}

TEST_F(Startup, TheConnectionScreenSaysWhatIsWrong) {
    start();
    waitForRest();
    const struct {
        const char* servidor;
        const char* usuario;
        const char* senha;
        int status; // the server's answer; 0: not asked
        const char* erro;
    } cases[] = {
        {"", "coletor", "x", 0, "Informe o endereço do servidor."},
        {"192.168.0 .1", "coletor", "x", 0, "Endereço do servidor inválido. Exemplo: 192.168.0.10"},
        {"SERVIDOR", "", "x", 0, "Informe o usuário."},
        {"SERVIDOR", "coletor", "", 0, "Informe a senha."},
        {"SERVIDOR", "coletor", "errada", 401, "O servidor recusou o usuário ou a senha."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.erro);
        const std::size_t before = stub.requestCount();
        if (c.status)
            stub.setFixedReply(c.status, "");
        const QString servidor = QString::fromUtf8(c.servidor) == u"SERVIDOR"
                                     ? stubAddress()
                                     : QString::fromUtf8(c.servidor);
        fillAndConnect(servidor, QString::fromUtf8(c.usuario), QString::fromUtf8(c.senha));
        waitForRest();
        if (c.status)
            usarSemProtecao();
        stub.clearFixedReply();
        EXPECT_FALSE(opened);
        EXPECT_EQ(inicio->conexao()->lblErro->text().toStdString(), c.erro);
        EXPECT_EQ(stub.requestCount(), before + (c.status ? 1 : 0));
    }
}

TEST_F(Startup, TheServersQrCodeFillsTheAddress) {
    start();
    waitForRest();
    TFrmConexao* conexao = inicio->conexao();
    TFrmCamera& camera = ligacoes->camera();
    camera.setVideoSource(std::make_unique<TestVideoSource>(QList<QImage>{
        barcodePicture(ZXing::BarcodeFormat::QRCode, QStringLiteral("192.168.0.10"))}));
    QTest::mouseClick(conexao->btnLerQrCode, Qt::LeftButton);
    EXPECT_TRUE(camera.isVisible());
    EXPECT_EQ(camera.lblInstrucao->text(),
              QStringLiteral("Aponte a câmera para o QR Code da tela do servidor"));
    ASSERT_TRUE(waitFor([&] { return conexao->edtServidor->text() == u"192.168.0.10"; }));
    EXPECT_FALSE(camera.isVisible());
    EXPECT_EQ(stub.requestCount(), 0u);

    // A reading cancelled leaves the field as it was.
    camera.setVideoSource(std::make_unique<TestVideoSource>(QList<QImage>{blankPicture()}));
    conexao->edtServidor->setText(QStringLiteral("10.0.0.1"));
    QTest::mouseClick(conexao->btnLerQrCode, Qt::LeftButton);
    ASSERT_TRUE(camera.isVisible());
    QTest::mouseClick(camera.btnCancelar, Qt::LeftButton);
    settle();
    EXPECT_EQ(conexao->edtServidor->text(), QStringLiteral("10.0.0.1"));
}

// The service on other ports than the usual pair, typed with its plain port: the screen asks
// the service (without credentials) where HTTPS is and shows that server's fingerprint to
// confirm, instead of trying the usual secure port and offering to go without protection.
TEST_F(Startup, APlainPortTypedLeadsToTheSecurePortTheServiceNames) {
    const auto identity = newIdentity();
    ProductStub secure(identity);
    secure.setProducts(kProducts);
    tallyra::testing::LoopbackServer plain;
    const int securePort = secure.baseUrl().port();
    plain.http().Get("/", [securePort](const httplib::Request&, httplib::Response& res) {
        res.status = 401;
        res.set_header(tallyra::service::kSecurePortHeader, std::to_string(securePort));
    });
    plain.start();
    start(); // the usual secure port is one where nothing listens
    waitForRest();

    fillAndConnect(QStringLiteral("127.0.0.1:%1").arg(plain.port()), QStringLiteral("coletor"),
                   QStringLiteral("s3nha"));
    waitForRest();
    ASSERT_EQ(pagina(), conexao().pagImpressao);
    EXPECT_EQ(conexao().lblImpressao->text(),
              TFrmConexao::impressaoEmLinhas(QString::fromStdString(identity->fingerprint())));
    EXPECT_TRUE(conexao().lblServidorSeguro->text().endsWith(QString::number(securePort)))
        << conexao().lblServidorSeguro->text().toStdString();
    EXPECT_EQ(secure.requestCount(), 0u); // nothing is sent before the person confirms
}

// A server with HTTPS met for the first time: its certificate is asked for on the secure port
// (nothing sent), its fingerprint shown for the person to compare with the server's window,
// and only once confirmed does anything go to it, over HTTPS; the plain port is never used.
TEST_F(Startup, AServerWithHttpsShowsItsFingerprintAndIsPinnedOnceConfirmed) {
    const auto identity = newIdentity();
    ProductStub secure(identity);
    secure.setProducts(kProducts);
    portaSegura = secure.baseUrl().port();
    start();
    waitForRest();

    // The address as the server's window shows it, with the plain port of the stand-in.
    fillAndConnect(stubAddress(), QStringLiteral("coletor"), QStringLiteral("s3nha"));
    waitForRest();
    ASSERT_EQ(pagina(), conexao().pagImpressao);
    EXPECT_EQ(conexao().lblConfira->text(),
              QStringLiteral("Confira a impressão digital na tela do servidor"));
    const QString fingerprint = QString::fromStdString(identity->fingerprint());
    EXPECT_EQ(conexao().lblImpressao->text(), TFrmConexao::impressaoEmLinhas(fingerprint));
    EXPECT_EQ(conexao().lblImpressao->text().split(u'\n').size(), 4);
    EXPECT_EQ(conexao().lblImpressao->text().split(u'\n').front(),
              fingerprint.left(4) + u' ' + fingerprint.mid(4, 4) + u' ' + fingerprint.mid(8, 4) +
                  u' ' + fingerprint.mid(12, 4));
    EXPECT_EQ(secure.requestCount() + stub.requestCount(), 0u);

    // Not the same: nothing is sent and nothing is pinned.
    QTest::mouseClick(conexao().btnNaoConfere, Qt::LeftButton);
    EXPECT_EQ(pagina(), conexao().pagFormulario);
    EXPECT_EQ(conexao().lblErro->text(), kNaoConfirmada);
    EXPECT_TRUE(module->impressaoConfirmada(secure.baseUrl()).isEmpty());
    EXPECT_EQ(secure.requestCount() + stub.requestCount(), 0u);

    QTest::mouseClick(conexao().btnConectar, Qt::LeftButton);
    waitForRest();
    ASSERT_EQ(pagina(), conexao().pagImpressao);
    QTest::mouseClick(conexao().btnConfere, Qt::LeftButton);
    waitForRest();
    ASSERT_TRUE(opened);
    EXPECT_GE(secure.requestCount(), 1u);
    EXPECT_EQ(stub.requestCount(), 0u) << "the plain port is never used";
    EXPECT_TRUE(module->conexaoSegura());
    EXPECT_FALSE(FrmPesquisaProduto->imgSemProtecao->isVisible());

    newModule();
    EXPECT_EQ(module->loadConnectionSettings().baseUrl, secure.baseUrl());
    EXPECT_EQ(module->impressaoConfirmada(secure.baseUrl()), fingerprint);
}

// Pinned: a start goes straight to the search. A server presenting another certificate at
// that address is refused with a clear message and receives nothing, the password least.
TEST_F(Startup, APinnedServerOpensAtOnceAndAnotherCertificateIsRefusedWithNothingSent) {
    const auto identity = newIdentity();
    const auto impostorIdentity = newIdentity();
    ProductStub secure(identity);
    ProductStub impostor(impostorIdentity);
    secure.setProducts(kProducts);
    impostor.setProducts(kProducts);
    const QString fingerprint = QString::fromStdString(identity->fingerprint());
    // Confirmed at an earlier run, for both addresses.
    module->confirmarImpressao(secure.baseUrl(), fingerprint, true);
    module->confirmarImpressao(impostor.baseUrl(), fingerprint, true);
    newModule();

    for (ProductStub* server : {&impostor, &secure}) {
        SCOPED_TRACE(server == &secure ? "the pinned server" : "another certificate");
        if (inicio && inicio->conexao())
            conexao().close();
        TOpcoesColetor opcoes;
        opcoes.servidor = server->baseUrl().toString();
        opcoes.usuario = QStringLiteral("coletor");
        opcoes.senha = QStringLiteral("s3nha");
        start(opcoes);
        waitForRest();
        if (server == &impostor) {
            EXPECT_FALSE(opened);
            ASSERT_TRUE(inicio->conexao());
            EXPECT_EQ(pagina(), conexao().pagFormulario) << "nothing to confirm either";
            EXPECT_EQ(conexao().lblErro->text(), kCertificadoRecusado);
            EXPECT_EQ(impostor.requestCount(), 0u);
        } else {
            EXPECT_TRUE(opened);
            EXPECT_GE(secure.requestCount(), 1u);
            EXPECT_FALSE(FrmPesquisaProduto->imgSemProtecao->isVisible());
        }
    }
}

// The secure QR code of the server's window brings the address, the secure port and the
// fingerprint: read with the camera, it pins without typing or comparing. One whose
// fingerprint the server does not have is refused like any other certificate.
TEST_F(Startup, TheSecureQrCodePinsWithoutTypingOrComparing) {
    const auto identity = newIdentity();
    ProductStub secure(identity);
    secure.setProducts(kProducts);
    start();
    waitForRest();
    TFrmCamera& camera = ligacoes->camera();
    const auto lerQrCode = [&](const QString& texto) {
        camera.setVideoSource(std::make_unique<TestVideoSource>(
            QList<QImage>{barcodePicture(ZXing::BarcodeFormat::QRCode, texto)}));
        QTest::mouseClick(conexao().btnLerQrCode, Qt::LeftButton);
        return waitFor([&] { return !camera.isVisible(); });
    };
    const QString https = secure.baseUrl().toString();
    const QString other(64, u'B');
    ASSERT_TRUE(lerQrCode(QStringLiteral("TALLYRA://127.0.0.1:%1/SHA256/%2")
                              .arg(secure.baseUrl().port())
                              .arg(other)));
    EXPECT_EQ(conexao().edtServidor->text(), https);
    EXPECT_TRUE(conexao().lblQrSeguro->isVisible());
    fillAndConnect(https, QStringLiteral("coletor"), QStringLiteral("s3nha"));
    waitForRest();
    EXPECT_FALSE(opened);
    EXPECT_EQ(conexao().lblErro->text(), kCertificadoRecusado);
    EXPECT_EQ(secure.requestCount(), 0u);

    const QString fingerprint = QString::fromStdString(identity->fingerprint());
    ASSERT_TRUE(lerQrCode(QStringLiteral("TALLYRA://127.0.0.1:%1/SHA256/%2")
                              .arg(secure.baseUrl().port())
                              .arg(fingerprint)));
    EXPECT_EQ(conexao().edtServidor->text(), https);
    QTest::mouseClick(conexao().btnConectar, Qt::LeftButton);
    waitForRest();
    EXPECT_TRUE(opened) << "no fingerprint to compare";
    EXPECT_GE(secure.requestCount(), 1u);
    EXPECT_EQ(module->impressaoConfirmada(secure.baseUrl()), fingerprint);

    // An address changed by hand no longer carries the code's fingerprint.
    EXPECT_EQ(TFrmConexao::impressaoDoQrCode(QStringLiteral("192.168.0.10")), QString());
    EXPECT_EQ(TFrmConexao::urlDoServidor(QStringLiteral("TALLYRA://192.168.0.10:8183/SHA256/") +
                                         fingerprint),
              QUrl(QStringLiteral("https://192.168.0.10:8183")));
    EXPECT_TRUE(TFrmConexao::urlDoServidor(QStringLiteral("TALLYRA://192.168.0.10:8183/SHA256/12"))
                    .isEmpty());
}

TEST_F(Startup, ScreenshotsOfTheConnectionAndCameraScreens) {
    // Set TALLYRA_SCREENSHOTS to a folder to keep the pictures.
    const QString folder = qEnvironmentVariable("TALLYRA_SCREENSHOTS");
    const auto keep = [&](const QImage& picture, const char* name) {
        EXPECT_FALSE(picture.isNull());
        if (!folder.isEmpty())
            picture.save(folder + u'/' + QString::fromLatin1(name));
    };
    TOpcoesColetor opcoes;
    opcoes.servidor = QStringLiteral("http://127.0.0.1:9");
    opcoes.usuario = QStringLiteral("coletor");
    opcoes.senha = QStringLiteral("s3nha");
    start(opcoes);
    waitForRest();
    TFrmConexao* conexao = inicio->conexao();
    ASSERT_TRUE(conexao);
    keep(conexao->grab().toImage(), "conexao.png");

    // The fingerprint to compare, and the consent to go without protection.
    const auto identity = newIdentity();
    ProductStub secure(identity);
    conexao->setPortaSegura(secure.baseUrl().port());
    conexao->edtServidor->setText(stubAddress());
    QTest::mouseClick(conexao->btnConectar, Qt::LeftButton);
    waitForRest();
    EXPECT_EQ(pagina(), conexao->pagImpressao);
    keep(conexao->grab().toImage(), "conexao-impressao.png");
    QTest::mouseClick(conexao->btnNaoConfere, Qt::LeftButton);
    conexao->setPortaSegura(closedPort());
    QTest::mouseClick(conexao->btnConectar, Qt::LeftButton);
    waitForRest();
    EXPECT_EQ(pagina(), conexao->pagSemProtecao);
    keep(conexao->grab().toImage(), "conexao-sem-protecao.png");
    QTest::mouseClick(conexao->btnCancelarSemProtecao, Qt::LeftButton);

    // The camera over a stand-in that shows a label and reads nothing stable in one frame.
    TFrmCamera* camera = &ligacoes->camera();
    auto source = std::make_unique<TestVideoSource>(
        QList<QImage>{barcodePicture(ZXing::BarcodeFormat::EAN13, QStringLiteral("7896006716112"),
                                     QSize(720, 1280))},
        true);
    source->setManual(true);
    TestVideoSource* feed = source.get();
    camera->setVideoSource(std::move(source));
    camera->ShowModal();
    feed->sendNext();
    settle();
    keep(camera->grab().toImage(), "camera.png");
    camera->Cancelar();
    settle();
}
