// The search screen against a small HTTP server on loopback whose replies a test sets, for
// what a real server does not do on demand: answer late, answer 500, send a broken product.
#include "collector/data/BackgroundCall.h"
#include "collector/overlays/TLoading.h"
#include "collector/overlays/TOverlayLayer.h"
#include "collector/search/TBarraProgresso.h"
#include "collector/search/TProdutoDelegate.h"
#include "collector/search/TProdutoListModel.h"
#include "collector/search/TProdutoListView.h"
#include "collector/widgets/TPermissions.h"
#include "collector/widgets/TTapImage.h"
#include "tests/collector/search/SearchFixture.h"
#include "tests/collector/support/MessageBoxes.h"
#include "tests/collector/support/ProductStub.h"
#include "tests/collector/support/WaitFor.h"

#include <cstdio>
#include <functional>
#include <optional>

#include <QLineEdit>
#include <QScrollBar>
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

// googletest builds a new fixture object for each test, so each one starts with its own stub and a
// request count of zero. The stub belongs to the derived class and is destroyed after TearDown has
// run, so it can still answer workers that the tear-down waits for.
class SearchStub : public SearchFixture {
public:
    void SetUp() override {
        // The base set-up comes first because connectTo acts on the data module. From then on the
        // module talks to the stub's own address.
        SearchFixture::SetUp();
        connectTo(stub.baseUrl(), QStringLiteral("coletor"), QStringLiteral("senha"));
    }

    // Opens the screen over an empty catalogue and waits for its first (empty) page.
    void openEmpty() {
        openScreen();
        ASSERT_TRUE(waitIdle());
        // An empty page 1 ends the paging, so exactly one request has been made. Tests that open
        // this way build on that number: their first search is request 2, which is why they wait
        // for a count of 2 and read requests()[1].
        ASSERT_EQ(stub.requestCount(), 1u);
    }

    std::size_t requestCount() const { return stub.requestCount(); }

    // Holds the replies and records the requests. A fixed reply takes precedence over the products
    // until clearFixedReply, and hold() keeps answers back until release().
    ProductStub stub;
};

// A camera permission that the user has not granted yet.
class RefusedCamera final : public TPermissions::Platform {
public:
    bool cameraGranted() override { return false; }
    // Answers the refusal at once, inside the call, and counts the request even when no callback
    // is given. The test reads the count to tell that permission was asked for once.
    void requestCamera(std::function<void(bool)> done) override {
        ++requests;
        // Calling an empty std::function throws std::bad_function_call, hence the check.
        if (done)
            done(false);
    }
    int requests = 0;
};

// Products enough for several pages, in listing order.
std::vector<std::string> catalogue(int count) {
    // Codes start at 1, so the product at list row r has code r + 1; the paging test relies on
    // this to spot a skipped or repeated row.
    std::vector<std::string> products;
    for (int i = 1; i <= count; ++i) {
        char descricao[32];
        // Padding to three digits keeps text order equal to number order up to 999: "PRODUTO 002"
        // sorts before "PRODUTO 011", which unpadded numbers would not do.
        std::snprintf(descricao, sizeof descricao, "PRODUTO %03d", i);
        products.push_back(ProductStub::product(i, descricao, i, "", i, i));
    }
    return products;
}

// Pixels of the area that show the progress bar's blue: its track or its running segment,
// not the grey of the screen's background.
int bluish(const QImage& image, const QRect& area) {
    // A fixed 32-bit format makes the channel readings independent of the format the grab comes
    // in. The area is taken as pixel coordinates of the image, so widget geometry fits it when the
    // grab has a device pixel ratio of 1.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    // QRect::bottom() and right() are the last row and column inside the rectangle, so the loops
    // include them.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = rgb.pixel(x, y);
            // A grey has equal channels and gives a difference of 0. A blue such as 0xFF4D7EC3
            // gives 195 - 77 = 118, well above the limit of 25.
            if (qBlue(pixel) - qRed(pixel) > 25)
                ++count;
        }
    }
    return count;
}

} // namespace

TEST_F(SearchStub, RowsShowTheirFieldsInTheDevicesFormats) {
    stub.setProducts(kThreeProducts);
    openScreen();
    ASSERT_TRUE(waitIdle());

    // The locale is passed in explicitly, so the expected separators do not depend on the
    // machine's settings: 1234.5 must read "1.234,50" everywhere.
    const QLocale brazil(QStringLiteral("pt_BR"));
    ASSERT_EQ(screen->model()->count(), 3);
    const TProdutoDelegate::Textos first =
        TProdutoDelegate::textos(screen->model()->produto(0), brazil);
    EXPECT_EQ(first.txtDescricao, QStringLiteral("ARROZ TIPO 1 5KG"));
    EXPECT_EQ(first.txtPreco, QStringLiteral("1.234,50"));
    EXPECT_EQ(first.txtPrecoCusto, QStringLiteral("10,00"));
    EXPECT_EQ(first.txtBarras, QString());
    // Quantities show just the decimals they need, -2.5 as "-2,5" and 12 as "12", while prices
    // have two decimals.
    EXPECT_EQ(first.txtQtde, QStringLiteral("-2,5"));
    EXPECT_EQ(first.txtCodigo, QStringLiteral("000007"));
    EXPECT_EQ(first.corQtde, TProdutoDelegate::corNegativo);
    const TProdutoDelegate::Textos second =
        TProdutoDelegate::textos(screen->model()->produto(1), brazil);
    // Six digits is a minimum width and not a limit: 7 is padded to "000007", but a code of seven
    // digits is shown whole.
    EXPECT_EQ(second.txtCodigo, QStringLiteral("1234567"));
    EXPECT_EQ(second.txtBarras, QStringLiteral("7890000000017"));
    EXPECT_EQ(second.txtQtde, QStringLiteral("12"));
    EXPECT_EQ(second.corQtde, TProdutoDelegate::corPadrao);

    // Three rows leave the threshold row of the paging in view: page 2 was asked for, came
    // back empty and ended the paging.
    const auto requests = stub.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].pagina, "1");
    EXPECT_EQ(requests[1].pagina, "2");
    EXPECT_EQ(requests[1].termo_busca, "");
    // The mode is sent as it stands. Until the user toggles or scans it is empty, not "ALFA".
    EXPECT_EQ(requests[1].camerabarras, "");
    EXPECT_TRUE(screen->fimDaLista());
}

TEST_F(SearchStub, TogglingSwitchesPromptKeyboardAndModeAndTwiceGivesAlfa) {
    openEmpty();
    // The mode has three values: empty at the start, then "NUMEROS" and "ALFA" in turn. Two taps
    // therefore restore the prompt and the keyboard, but leave "ALFA" instead of the initial empty
    // text.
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
    // "FEIJÃO" has 6 characters, the space makes 7, "PRETO" 12 and the next space 13. The limit is
    // reached there and "carioca" is dropped. The Ã counts as one character and is capitalised
    // like the others.
    EXPECT_EQ(screen->edtBuscaProduto->text(), QStringLiteral("FEIJÃO PRETO "));
}

TEST_F(SearchStub, TwoQuickTapsStartOneLoad) {
    // The same double tap by two routes: real mouse events through the widget, and direct calls of
    // the click handler, which bypass whatever the widget itself does with a quick second click.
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
        // Read anew in each round because the count keeps growing: 1 before the first round, 2
        // before the second.
        const std::size_t before = requestCount();
        QSignalSpy started(screen.data(), &TFrmPesquisaProduto::carregamentoIniciado);
        tapTwice(*this);
        ASSERT_TRUE(waitFor([&] { return requestCount() == before + 1; }));
        ASSERT_TRUE(waitFor([] { return BackgroundCall::running() == 1; }));
        // Gives a wrongly started second load time to show itself while the first is still held;
        // releasing at once could hide it.
        settle();
        stub.release();
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(started.count(), 1);
        // The catalogue is empty, so the load's page 1 also ends the paging and no request for
        // page 2 blurs the count.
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
    // The screen opens on a working server, so each failure below comes from the search and not
    // from the first paint.
    openEmpty();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stub.setFixedReply(c.status, c.body);
        search(QString());
        ASSERT_TRUE(waitIdle());
        const QStringList messages = openMessages(screen);
        ASSERT_EQ(messages.size(), 1);
        // The third message ends in a detail text that the test does not pin down, so its
        // beginning alone is compared. The other two must match completely.
        if (c.status == 500 || c.rowsKept > 0)
            EXPECT_EQ(messages.at(0).toStdString(), c.message);
        else
            EXPECT_TRUE(messages.at(0).startsWith(QString::fromUtf8(c.message)))
                << messages.at(0).toStdString();
        // Products that come before the broken one stay in the list: the second product lacks
        // QTD_ATUAL, so one row is kept. The other two replies yield no product at all.
        EXPECT_EQ(screen->model()->count(), c.rowsKept);
        // Not dead: nothing loads, the end of the list offers the page again, and nothing
        // retries by itself.
        EXPECT_FALSE(screen->carregando());
        EXPECT_TRUE(screen->falhou());
        EXPECT_TRUE(screen->model()->hasRetryRow());
        const std::size_t before = requestCount();
        screen->lv_produto->viewport()->repaint();
        settle();
        EXPECT_EQ(requestCount(), before);
        // Open boxes must go before the next search, because both the check after it and the next
        // case count the messages on the screen.
        dismissMessages(screen);

        // The next search works again.
        stub.clearFixedReply();
        stub.setProducts(kThreeProducts);
        search(QString());
        ASSERT_TRUE(waitIdle());
        // Exactly 3 also shows that the row kept from the broken reply was cleared by the new
        // search and not added to.
        EXPECT_EQ(screen->model()->count(), 3);
        EXPECT_TRUE(openMessages(screen).isEmpty());
    }
}

TEST_F(SearchStub, AnUnreachableServerGivesOneMessage) {
    // Replaces the connection made in SetUp with a loopback port where no server is expected to
    // listen. The stub sees none of this, so the test counts with pagesAsked instead of
    // requestCount().
    connectTo(QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("u"), QStringLiteral("p"));
    openScreen();
    ASSERT_TRUE(waitIdle());
    const QStringList messages = openMessages(screen);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.at(0).startsWith(QStringLiteral(
        "Erro na carga dos produtos: Erro ao listar produto: Erro ao listar produto: ")))
        << messages.at(0).toStdString();
    // The fixed beginning is 76 characters long, so more than 80 means that at least 5 characters
    // of the actual cause follow it.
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
        // Started by the reload after a booking.
        [](SearchStub& t) {
            const std::size_t before = t.requestCount();
            t.screen->recarregar();
            ASSERT_TRUE(waitFor([&] { return t.requestCount() == before + 1; }));
        },
    };
    for (const auto& prepare : closeAt) {
        // Each round reopens over an empty catalogue, so opening takes a single request and the
        // paging is at rest before the load under test starts.
        stub.setProducts({});
        openScreen();
        ASSERT_TRUE(waitIdle());
        stub.setProducts(kThreeProducts);
        // Held before the load is started, so that no reply can arrive ahead of the close.
        stub.hold();
        prepare(*this);
        // The QPointer does not own the screen; it turns null when the screen is deleted, which is
        // how the test sees that closing also destroys it.
        QPointer<TFrmPesquisaProduto> closing = screen;
        closing->close();
        settle();
        EXPECT_TRUE(closing.isNull());
        EXPECT_TRUE(FrmPesquisaProduto.isNull());
        // The release has to come before waitAll: a worker still waiting for its reply would keep
        // that call from finishing.
        stub.release();
        ASSERT_TRUE(BackgroundCall::waitAll(std::chrono::seconds(60)));
        // Workers may have left results queued for the main thread. Running the event loop once
        // more delivers them, so a late overlay or a touch of the deleted screen would show up
        // here.
        settle();
        EXPECT_FALSE(TLoading::Layout);
    }
}

TEST_F(SearchStub, ATappedRowHandsOverItsProductAlsoDuringALoad) {
    stub.setProducts(kThreeProducts);
    openScreen();
    ASSERT_TRUE(waitIdle());

    // An optional tells "no signal arrived" apart from a signal carrying a default product.
    std::optional<Produto> handed;
    QObject::connect(screen, &TFrmPesquisaProduto::produtoEscolhido, screen,
                     [&](const Produto& produto) { handed = produto; });
    stub.hold();
    screen->ListarProduto(false);
    // Checked straight after the call, without running the event loop: the load counts as running
    // from its start, and the held reply keeps it so during the tap.
    ASSERT_TRUE(screen->carregando());

    const QRect second = screen->lv_produto->GetItemRect(1);
    // The click goes to the viewport because item rectangles are in its coordinates. Row 1 is the
    // second entry of kThreeProducts.
    QTest::mouseClick(screen->lv_produto->viewport(), Qt::LeftButton, {}, second.center());
    ASSERT_TRUE(handed.has_value());
    EXPECT_EQ(handed->codigo, 1234567);
    EXPECT_EQ(handed->descricao, QStringLiteral("CAFÉ TORRADO 500G"));
    EXPECT_EQ(handed->codBarra, QStringLiteral("7890000000017"));
    EXPECT_EQ(handed->qtdAtual, 12);
    EXPECT_EQ(handed->precoVenda, 18.9);
    stub.release();
    ASSERT_TRUE(waitIdle());
}

TEST_F(SearchStub, WithoutCameraAccessTheScanOnlyAsksForIt) {
    RefusedCamera refused;
    TPermissions::setPlatform(&refused);
    openEmpty();
    QSignalSpy scans(screen.data(), &TFrmPesquisaProduto::leituraPedida);
    QTest::mouseClick(screen->rectCamera, Qt::LeftButton);
    settle();
    // The platform pointer refers to a local object, so it is taken back before that object goes
    // out of scope and before another test can use it.
    TPermissions::setPlatform(nullptr);

    EXPECT_EQ(refused.requests, 1);
    EXPECT_EQ(scans.count(), 0);
    EXPECT_EQ(requestCount(), 1u);
    EXPECT_EQ(screen->CameraBarras, QString());
}

TEST_F(SearchStub, WithCameraAccessATapAsksForAScanAndSearchesNothingYet) {
    openEmpty();
    QSignalSpy scans(screen.data(), &TFrmPesquisaProduto::leituraPedida);
    QTest::mouseClick(screen->rectCamera, Qt::LeftButton);
    settle();
    EXPECT_EQ(scans.count(), 1);
    // The one request is from opening. A tap just emits leituraPedida; the search starts when a
    // code is handed to codigoLido, and the mode stays untouched until then.
    EXPECT_EQ(requestCount(), 1u);
    EXPECT_EQ(screen->CameraBarras, QString());
}

TEST_F(SearchStub, ScreenshotsOfResultsNoResultsAndTheOverlay) {
    // Set TALLYRA_SCREENSHOTS to a folder to keep the pictures.
    const QString folder = qEnvironmentVariable("TALLYRA_SCREENSHOTS");
    // The pictures are checked for being non-null on every run, but written just when a folder is
    // set.
    const auto keep = [&](const QImage& picture, const char* name) {
        EXPECT_FALSE(picture.isNull());
        if (!folder.isEmpty())
            picture.save(folder + u'/' + QString::fromLatin1(name));
    };
    // The default locale is process-wide, so it is put back at the end; otherwise later tests
    // would inherit the Brazilian formats.
    QLocale::setDefault(QLocale(QStringLiteral("pt_BR")));
    // Ten products fill exactly one page. They mix negative, zero and fractional stock, a missing
    // barcode and a seven-digit code, so the picture shows the row variants together.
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

    // The overlay is shown by hand, so the picture does not depend on catching a real load at the
    // right moment.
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

TEST_F(SearchStub, WhileAPageIsOnItsWayTheBarUnderTheSearchBoxRuns) {
    openEmpty();
    stub.setProducts(kThreeProducts);
    const QRect bar = screen->barraProgresso->geometry();
    // QRect::bottom() is the last row inside the box, so bottom + 1 touches it and bottom + 2
    // leaves a gap of one pixel.
    EXPECT_EQ(bar.top(), screen->Rectangle2->geometry().bottom() + 2);
    EXPECT_EQ(bluish(screen->grab().toImage(), bar), 0);

    // The server holds its reply, as a weak network does.
    stub.hold();
    search(QString());
    ASSERT_TRUE(waitFor([&] { return requestCount() == 2u; }));
    settle();
    ASSERT_FALSE(TLoading::Layout) << "the veil covers the start only";
    const QImage waiting = screen->grab().toImage();
    // More than nine tenths of the bar must be blue. Multiplying before dividing keeps the integer
    // arithmetic exact enough: 400 by 4 pixels would need more than 1440 of 1600.
    EXPECT_GT(bluish(waiting, bar), bar.width() * bar.height() * 9 / 10);
    // Looked at again while the reply is held: the bar moves.
    EXPECT_TRUE(waitFor([&] { return screen->grab().toImage().copy(bar) != waiting.copy(bar); }));

    stub.release();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(screen->model()->count(), 3);
    EXPECT_FALSE(screen->barraProgresso->isVisible());
    EXPECT_EQ(bluish(screen->grab().toImage(), bar), 0);
}

TEST_F(SearchStub, APageThatFailsInTheMiddleOfTheListCanBeFetchedAgainByATap) {
    // 25 products make pages of 10, 10 and 5, so there is a middle page to fail and a further one
    // to load after the repair.
    stub.setProducts(catalogue(25));
    openScreen();
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(screen->model()->count(), 10);

    // Page 2 fails.
    stub.setFixedReply(500, "boom");
    QScrollBar* bar = screen->lv_produto->verticalScrollBar();
    // Paging is driven by painting: page 2 is asked for when the threshold row is painted in view,
    // hence the scroll followed by a forced repaint.
    bar->setValue(bar->maximum());
    screen->lv_produto->viewport()->repaint();
    ASSERT_TRUE(waitFor([&] { return requestCount() == 2u; }));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(openMessages(screen),
              QStringList{QStringLiteral("Erro na carga dos produtos: Erro ao listar produto: "
                                         "Erro ao listar produto: 500")});
    dismissMessages(screen);
    ASSERT_TRUE(screen->model()->hasRetryRow());
    // rowCount() includes the retry row, count() just the products: 11 against 10. The retry row
    // therefore has index 10.
    EXPECT_EQ(screen->model()->rowCount(), 11);
    EXPECT_EQ(
        screen->model()->data(screen->model()->index(10, 0)).toString(),
        QStringLiteral("Não foi possível carregar mais produtos. Toque para tentar de novo."));

    // The retry row is painted at the end of the list, in the accent colour.
    bar->setValue(bar->maximum());
    settle();
    const QRect retry = screen->lv_produto->GetItemRect(10);
    ASSERT_FALSE(retry.isEmpty());
    // The tolerance is wider than the default 10 because smoothed text blends the accent colour
    // with the background at its edges.
    EXPECT_GT(pixelsNear(paintedList(), retry, 0xFF4D7EC3, 40), 50);

    // Nothing retries by itself.
    for (int i = 0; i < 3; ++i) {
        screen->lv_produto->viewport()->repaint();
        settle();
    }
    EXPECT_EQ(requestCount(), 2u);

    // A tap fetches page 2 again, once per tap, and the list goes on from there.
    stub.clearFixedReply();
    // With the reply held, the second tap lands while the first tap's load is still running and
    // must be ignored.
    stub.hold();
    QTest::mouseClick(screen->lv_produto->viewport(), Qt::LeftButton, {}, retry.center());
    QTest::mouseClick(screen->lv_produto->viewport(), Qt::LeftButton, {}, retry.center());
    ASSERT_TRUE(waitFor([&] { return requestCount() == 3u; }));
    settle();
    stub.release();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(requestCount(), 3u);
    // The third request asks for page 2, not 3: a failed page does not move the page counter on.
    EXPECT_EQ(stub.requests()[2].pagina, "2");
    EXPECT_FALSE(screen->model()->hasRetryRow());
    EXPECT_TRUE(openMessages(screen).isEmpty());
    ASSERT_EQ(screen->model()->count(), 20);
    EXPECT_EQ(screen->model()->produto(10).descricao, QStringLiteral("PRODUTO 011"));

    scrollToEnd();
    EXPECT_TRUE(screen->fimDaLista());
    ASSERT_EQ(screen->model()->count(), 25);
    // Checking each code in order proves that the failed page left no gap and its repetition no
    // duplicates.
    for (int row = 0; row < 25; ++row)
        EXPECT_EQ(screen->model()->produto(row).codigo, row + 1);
}

TEST_F(SearchStub, AScannedCodeLongerThanTheTypingLimitIsSearchedWhole) {
    openEmpty();
    const QString code = QStringLiteral("ABC-1234567890-XYZ99");
    ASSERT_EQ(code.size(), 20);
    screen->codigoLido(code);
    ASSERT_TRUE(waitFor([&] { return requestCount() == 2u; }));
    ASSERT_TRUE(waitIdle());

    EXPECT_EQ(screen->edtBuscaProduto->text(), code);
    const auto requests = stub.requests();
    // Request 0 is the opening page. The scan sends all 20 characters, in "NUMEROS" mode even
    // though this code contains letters.
    EXPECT_EQ(requests[1].termo_busca, code.toStdString());
    EXPECT_EQ(requests[1].camerabarras, "NUMEROS");

    // Typing is still limited: cut down to the limit, the field takes no more.
    screen->edtBuscaProduto->setFocus();
    // Puts the cursor at the end without selecting, so each Backspace removes one character: 20 -
    // 7 = 13, exactly the limit, and "QQ" finds no room.
    screen->edtBuscaProduto->end(false);
    for (int i = 0; i < 7; ++i)
        QTest::keyClick(screen->edtBuscaProduto, Qt::Key_Backspace);
    QTest::keyClicks(screen->edtBuscaProduto, QStringLiteral("QQ"));
    EXPECT_EQ(screen->edtBuscaProduto->text(), code.left(13));
}
