// The search screen against a small HTTP server on loopback whose replies a test sets, for
// what a real server does not do on demand: answer late, answer 500, send a broken product.
#include "collector/app/TPermissions.h"
#include "collector/app/UnitCamera.h"
#include "collector/overlays/TLoading.h"
#include "collector/overlays/TOverlayLayer.h"
#include "collector/search/TBackgroundThread.h"
#include "collector/search/TProdutoListModel.h"
#include "collector/search/TProdutoListView.h"
#include "collector/search/TTapImage.h"
#include "tests/collector/search/SearchFixture.h"
#include "tests/collector/support/MessageBoxes.h"
#include "tests/collector/support/ProductStub.h"
#include "tests/collector/support/WaitFor.h"

#include <functional>
#include <optional>

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

using namespace tallyra::collector;
using namespace tallyra::testing;

namespace {

// Three products; the first has a negative stock and no barcode.
const std::vector<std::string> kThreeProducts = {
    ProductStub::product(7, "ARROZ TIPO 1 5KG", 1234.5, "", -2.5, 10),
    ProductStub::product(1234567, "CAFÉ TORRADO 500G", 18.9, "7890000000017", 12, 11.25),
    ProductStub::product(45, "FEIJÃO PRETO 1KG", 8, "7890000000024", 0, 5.5),
};

class SearchStub : public SearchFixture {
public:
    void SetUp() override {
        SearchFixture::SetUp();
        connectTo(stub.baseUrl(), QStringLiteral("coletor"), QStringLiteral("senha"));
    }

    // Opens the screen over an empty catalogue and waits for its first (empty) page.
    void openEmpty() {
        openScreen();
        ASSERT_TRUE(waitIdle());
        ASSERT_EQ(stub.requestCount(), 1u);
    }

    std::size_t requestCount() const { return stub.requestCount(); }

    ProductStub stub;
};

// A camera permission that the user has not granted yet.
class RefusedCamera final : public TPermissions::Platform {
public:
    bool cameraGranted() override { return false; }
    void requestCamera(std::function<void(bool)> done) override {
        ++requests;
        if (done)
            done(false);
    }
    int requests = 0;
};

} // namespace

TEST_F(SearchStub, RowsShowTheirFieldsInTheDevicesFormats) {
    QLocale::setDefault(QLocale(QStringLiteral("pt_BR")));
    stub.setProducts(kThreeProducts);
    openScreen();
    ASSERT_TRUE(waitIdle());
    QLocale::setDefault(QLocale::system());

    ASSERT_EQ(screen->model()->count(), 3);
    const TProdutoItem& first = screen->model()->item(0);
    EXPECT_EQ(first.txtDescricao, QStringLiteral("ARROZ TIPO 1 5KG"));
    EXPECT_EQ(first.txtPreco, QStringLiteral("1.234,50"));
    EXPECT_EQ(first.txtPrecoCusto, QStringLiteral("10,00"));
    EXPECT_EQ(first.txtBarras, QString());
    EXPECT_EQ(first.txtQtde, QStringLiteral("-2,5"));
    EXPECT_EQ(first.txtEntradas, QStringLiteral("-2,5"));
    EXPECT_EQ(first.txtCodigo, QStringLiteral("000007"));
    EXPECT_EQ(first.corQtde, TProdutoItem::corNegativo);
    const TProdutoItem& second = screen->model()->item(1);
    EXPECT_EQ(second.txtCodigo, QStringLiteral("1234567"));
    EXPECT_EQ(second.txtBarras, QStringLiteral("7890000000017"));
    EXPECT_EQ(second.txtQtde, QStringLiteral("12"));
    EXPECT_EQ(second.corQtde, TProdutoItem::corPadrao);

    // Three rows leave the threshold row of the paging in view: page 2 was asked for, came
    // back empty and ended the paging.
    const auto requests = stub.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].pagina, "1");
    EXPECT_EQ(requests[1].pagina, "2");
    EXPECT_EQ(requests[1].termo_busca, "");
    EXPECT_EQ(requests[1].camerabarras, "");
    EXPECT_EQ(screen->lv_produto->Tag(), -1);
}

TEST_F(SearchStub, TogglingSwitchesPromptKeyboardAndModeAndTwiceGivesAlfa) {
    openEmpty();
    EXPECT_EQ(screen->CameraBarras, QString());
    EXPECT_EQ(screen->edtBuscaProduto->placeholderText(), QStringLiteral("Pesquisar Produtos"));
    EXPECT_FALSE(screen->edtBuscaProduto->inputMethodHints() & Qt::ImhDigitsOnly);
    screen->edtBuscaProduto->setText(QStringLiteral("ARROZ"));

    QTest::mouseClick(screen->Img_NomeCod, Qt::LeftButton);
    EXPECT_EQ(screen->edtBuscaProduto->placeholderText(), QStringLiteral("Pesquisar barras"));
    EXPECT_TRUE(screen->edtBuscaProduto->inputMethodHints() & Qt::ImhDigitsOnly);
    EXPECT_EQ(screen->CameraBarras, QStringLiteral("NUMEROS"));

    QTest::mouseClick(screen->Img_NomeCod, Qt::LeftButton);
    EXPECT_EQ(screen->edtBuscaProduto->placeholderText(), QStringLiteral("Pesquisar Produtos"));
    EXPECT_FALSE(screen->edtBuscaProduto->inputMethodHints() & Qt::ImhDigitsOnly);
    EXPECT_EQ(screen->CameraBarras, QStringLiteral("ALFA"));

    // Toggling searches nothing and keeps the typed text.
    settle();
    EXPECT_EQ(requestCount(), 1u);
    EXPECT_EQ(screen->edtBuscaProduto->text(), QStringLiteral("ARROZ"));
}

TEST_F(SearchStub, TypingStopsAtThirteenCharactersInCapitals) {
    openEmpty();
    QTest::keyClicks(screen->edtBuscaProduto, QStringLiteral("feij"));
    // Letters outside ASCII arrive as text, as an on-screen keyboard sends them.
    QTest::sendKeyEvent(QTest::Click, screen->edtBuscaProduto, Qt::Key_unknown, QStringLiteral("ã"),
                        Qt::NoModifier);
    QTest::keyClicks(screen->edtBuscaProduto, QStringLiteral("o preto carioca"));
    EXPECT_EQ(screen->edtBuscaProduto->text(), QStringLiteral("FEIJÃO PRETO "));
}

TEST_F(SearchStub, TwoQuickTapsStartOneLoad) {
    const std::function<void(SearchStub&)> ways[] = {
        [](SearchStub& t) {
            QTest::mouseClick(t.screen->rectBuscaProduto, Qt::LeftButton);
            QTest::mouseClick(t.screen->rectBuscaProduto, Qt::LeftButton);
        },
        [](SearchStub& t) {
            t.screen->rectBuscaProdutoClick(nullptr);
            t.screen->rectBuscaProdutoClick(nullptr);
        },
    };
    openEmpty();
    for (const auto& tapTwice : ways) {
        // The server holds its reply, so the first load is surely still running when the
        // second tap's start comes.
        stub.hold();
        const std::size_t before = requestCount();
        QSignalSpy started(screen.data(), &TFrmPesquisaProduto::carregamentoIniciado);
        tapTwice(*this);
        ASSERT_TRUE(waitFor([&] { return requestCount() == before + 1; }));
        ASSERT_TRUE(waitFor([] { return TBackgroundThread::Running() == 1; }));
        settle();
        stub.release();
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(started.count(), 1);
        EXPECT_EQ(requestCount(), before + 1);
        EXPECT_FALSE(TLoading::Layout);
    }
}

TEST_F(SearchStub, FailedLoadsShowTheirMessageAndLeaveTheScreenWorking) {
    const struct {
        const char* name;
        int status;
        std::string body;
        const char* message;
        int rowsKept;
    } cases[] = {
        {"status 500", 500, "boom",
         "Erro na carga dos produtos: Erro ao listar produto: "
         "Erro ao listar produto: 500",
         0},
        {"broken product", 200,
         R"([{"CODIGO":1,"DESCRICAO":"A","PRECOVENDA":1,"CODBARRA":null,"QTD_ATUAL":1,)"
         R"("PRECOCUSTO":1},{"CODIGO":2,"DESCRICAO":"B","PRECOVENDA":1,"CODBARRA":null}])",
         "Erro na carga dos produtos: Campo QTD_ATUAL não encontrado no produto", 1},
        {"not an array", 200, R"({"x":1})",
         "Erro na carga dos produtos: Erro ao listar produto: Erro ao listar produto: ", 0},
    };
    openEmpty();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stub.setFixedReply(c.status, c.body);
        search(QString());
        ASSERT_TRUE(waitIdle());
        const QStringList messages = openMessages(screen);
        ASSERT_EQ(messages.size(), 1);
        if (c.status == 500 || c.rowsKept > 0)
            EXPECT_EQ(messages.at(0).toStdString(), c.message);
        else
            EXPECT_TRUE(messages.at(0).startsWith(QString::fromUtf8(c.message)))
                << messages.at(0).toStdString();
        EXPECT_EQ(screen->model()->count(), c.rowsKept);
        // Not dead: the marker is clear and the paging stopped, so nothing retries by itself.
        EXPECT_EQ(screen->lv_produto->TagString(), QString());
        EXPECT_EQ(screen->lv_produto->Tag(), -1);
        const std::size_t before = requestCount();
        screen->lv_produto->viewport()->repaint();
        settle();
        EXPECT_EQ(requestCount(), before);
        dismissMessages(screen);

        // The next search works again.
        stub.clearFixedReply();
        stub.setProducts(kThreeProducts);
        search(QString());
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(screen->model()->count(), 3);
        EXPECT_TRUE(openMessages(screen).isEmpty());
    }
}

TEST_F(SearchStub, AnUnreachableServerGivesOneMessage) {
    connectTo(QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("u"), QStringLiteral("p"));
    openScreen();
    ASSERT_TRUE(waitIdle());
    const QStringList messages = openMessages(screen);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.at(0).startsWith(QStringLiteral(
        "Erro na carga dos produtos: Erro ao listar produto: Erro ao listar produto: ")))
        << messages.at(0).toStdString();
    EXPECT_GT(messages.at(0).size(), 80);
    for (int i = 0; i < 3; ++i) {
        screen->lv_produto->viewport()->repaint();
        settle();
    }
    EXPECT_EQ(pagesAsked, 1);
    EXPECT_EQ(openMessages(screen).size(), 1);
}

TEST_F(SearchStub, ClosingDuringALoadDropsEverythingTheLoadWouldStillDo) {
    // Where the load is when the screen closes.
    const std::function<void(SearchStub&)> closeAt[] = {
        // Waiting for the server.
        [](SearchStub& t) {
            const std::size_t before = t.requestCount();
            t.search(QString());
            ASSERT_TRUE(waitFor([&] { return t.requestCount() == before + 1; }));
        },
        // Right after the tap, before the start of the load has reached the screen.
        [](SearchStub& t) { t.screen->rectBuscaProdutoClick(nullptr); },
        // Started by the paging rule.
        [](SearchStub& t) {
            const std::size_t before = t.requestCount();
            t.screen->lv_produto->setTag(0);
            t.screen->lv_produto->viewport()->update();
            ASSERT_TRUE(waitFor([&] { return t.requestCount() == before + 1; }));
        },
    };
    for (const auto& prepare : closeAt) {
        stub.setProducts({});
        openScreen();
        ASSERT_TRUE(waitIdle());
        stub.setProducts(kThreeProducts);
        stub.hold();
        prepare(*this);
        QPointer<TFrmPesquisaProduto> closing = screen;
        closing->close();
        settle();
        EXPECT_TRUE(closing.isNull());
        EXPECT_TRUE(FrmPesquisaProduto.isNull());
        stub.release();
        ASSERT_TRUE(TBackgroundThread::WaitAll(std::chrono::seconds(60)));
        settle();
        EXPECT_FALSE(TLoading::Layout);
    }
}

TEST_F(SearchStub, ATappedRowHandsOverItsTextsAlsoDuringALoad) {
    stub.setProducts(kThreeProducts);
    openScreen();
    ASSERT_TRUE(waitIdle());

    std::optional<TProdutoItem> handed;
    TFrmPesquisaProduto::ItemClickHandler = [&](TFrmPesquisaProduto& Sender,
                                                const TProdutoItem& AItem) {
        EXPECT_EQ(&Sender, screen.data());
        handed = AItem;
    };
    stub.hold();
    screen->ListarProduto(false);
    ASSERT_EQ(screen->lv_produto->TagString(), TFrmPesquisaProduto::busyMarker);

    const QRect second = screen->lv_produto->GetItemRect(1);
    QTest::mouseClick(screen->lv_produto->viewport(), Qt::LeftButton, {}, second.center());
    ASSERT_TRUE(handed.has_value());
    EXPECT_EQ(handed->txtCodigo, QStringLiteral("1234567"));
    EXPECT_EQ(handed->txtDescricao, QStringLiteral("CAFÉ TORRADO 500G"));
    EXPECT_EQ(handed->txtBarras, QStringLiteral("7890000000017"));
    EXPECT_EQ(handed->txtEntradas, QStringLiteral("12"));
    stub.release();
    ASSERT_TRUE(waitIdle());
}

TEST_F(SearchStub, WithoutCameraAccessTheScanOnlyAsksForIt) {
    RefusedCamera refused;
    TPermissions::setPlatform(&refused);
    openEmpty();
    QTest::mouseClick(screen->rectCamera, Qt::LeftButton);
    settle();
    TPermissions::setPlatform(nullptr);

    EXPECT_EQ(refused.requests, 1);
    EXPECT_TRUE(!FrmCamera || !FrmCamera->isVisible());
    EXPECT_EQ(requestCount(), 1u);
    EXPECT_EQ(screen->CameraBarras, QString());
}

TEST_F(SearchStub, ScreenshotsOfResultsNoResultsAndTheOverlay) {
    // Set TALLYRA_SCREENSHOTS to a folder to keep the pictures.
    const QString folder = qEnvironmentVariable("TALLYRA_SCREENSHOTS");
    const auto keep = [&](const QImage& picture, const char* name) {
        EXPECT_FALSE(picture.isNull());
        if (!folder.isEmpty())
            picture.save(folder + u'/' + QString::fromLatin1(name));
    };
    QLocale::setDefault(QLocale(QStringLiteral("pt_BR")));
    stub.setProducts({
        ProductStub::product(1021, "ACUCAR REFINADO UNIAO 1KG", 5.49, "7891910000197", 148, 3.9),
        ProductStub::product(87, "ARROZ BRANCO TIPO 1 5KG", 27.9, "7896006716112", 36, 21.35),
        ProductStub::product(3340, "AZEITE EXTRA VIRGEM 500ML", 34.5, "7891107101621", -4, 26.1),
        ProductStub::product(412, "CAFE TORRADO E MOIDO 500G", 18.9, "7896089011982", 52, 13.2),
        ProductStub::product(95, "CREME DENTAL 90G", 4.99, "", 210, 2.75),
        ProductStub::product(2210, "DETERGENTE LIQUIDO 500ML", 2.79, "7891022100037", 0, 1.6),
        ProductStub::product(1588, "FEIJAO CARIOCA 1KG", 8.49, "7896102501873", 75.5, 6.1),
        ProductStub::product(1243567, "LEITE INTEGRAL UHT 1L", 1234.5, "7898215151708", 12, 980),
        ProductStub::product(77, "MACARRAO ESPAGUETE 500G", 4.29, "7896005800133", 98, 2.9),
        ProductStub::product(640, "OLEO DE SOJA 900ML", 7.99, "7891107000504", -12.25, 6.45),
    });
    openScreen();
    ASSERT_TRUE(waitIdle());
    keep(screen->grab().toImage(), "pesquisa-resultados.png");

    TLoading::Show(screen, QString());
    QTest::qWait(300);
    keep(screen->grab().toImage(), "pesquisa-carregando.png");
    TLoading::Hide();

    stub.setProducts({});
    QTest::mouseClick(screen->Img_NomeCod, Qt::LeftButton);
    search(QStringLiteral("7890000099999"));
    ASSERT_TRUE(waitIdle());
    keep(screen->grab().toImage(), "pesquisa-sem-resultados.png");
    QLocale::setDefault(QLocale::system());
}
