// The search screen against a real ServerTallyra over a real Firebird database on loopback.
#include "collector/data/BackgroundCall.h"
#include "collector/search/TProdutoDelegate.h"
#include "collector/search/TProdutoListModel.h"
#include "collector/search/TProdutoListView.h"
#include "collector/widgets/TTapImage.h"
#include "tests/collector/data/ServerProcess.h"
#include "tests/collector/search/SearchFixture.h"
#include "tests/collector/support/MessageBoxes.h"
#include "tests/collector/support/WaitFor.h"

#include <algorithm>
#include <memory>

#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace tallyra::collector;
using namespace tallyra::testing;

namespace {

constexpr int kProducts = 45;

class SearchServer : public SearchFixture {
public:
    static void SetUpTestSuite() { server = std::make_unique<ServerProcess>(kProducts); }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override {
        SearchFixture::SetUp();
        ASSERT_TRUE(server->ready()) << server->failure().toStdString();
        connectTo(server->baseUrl(), QString::fromLatin1(ServerProcess::userName),
                  QString::fromLatin1(ServerProcess::password));
    }

    // Every listing row for a search, fetched page by page straight from the data module.
    QStringList expectedKeys(const QString& termo, const QString& modo) {
        QStringList keys;
        for (int pagina = 1; pagina < 100; ++pagina) {
            const PaginaProdutos page = module->ListarProduto(0, termo, modo, pagina);
            EXPECT_TRUE(page.ok) << page.erro.toStdString();
            if (page.produtos.empty())
                break;
            for (const Produto& produto : page.produtos)
                keys.append(produto.descricao + u'|' + formatCode(produto.codigo) + u'|' +
                            produto.codBarra);
        }
        return keys;
    }

    static QString formatCode(int code) {
        return QStringLiteral("%1").arg(code, 6, 10, QChar('0'));
    }

    // A barcode that the listing holds, with the number of rows it lists.
    QString someBarcode() {
        for (const QString& key : expectedKeys(QString(), QStringLiteral("ALFA"))) {
            const QString barcode = key.section(u'|', 2);
            if (!barcode.isEmpty())
                return barcode;
        }
        return QString();
    }

    static inline std::unique_ptr<ServerProcess> server;
};

} // namespace

TEST_F(SearchServer, OpensFilledWithThePageOneOfAllProductsInDescriptionOrder) {
    openScreen();
    ASSERT_TRUE(waitIdle());

    // Nothing was typed or tapped: the empty list asked for page 1 at its first paint.
    EXPECT_EQ(pagesAsked, 1);
    EXPECT_EQ(screen->ultimaPagina(), 1);
    const QStringList all = expectedKeys(QString(), QStringLiteral("ALFA"));
    ASSERT_GE(all.size(), 20);
    EXPECT_EQ(rowKeys(), all.mid(0, 10));

    QStringList descriptions;
    for (const QString& key : all)
        descriptions.append(key.section(u'|', 0, 0));
    EXPECT_TRUE(std::is_sorted(descriptions.begin(), descriptions.end()));
    EXPECT_FALSE(screen->img_no_produto->isVisible());
}

TEST_F(SearchServer, ScrollingLoadsPageAfterPageUntilAnEmptyPageEndsThePaging) {
    openScreen();
    ASSERT_TRUE(waitIdle());
    const QStringList all = expectedKeys(QString(), QStringLiteral("ALFA"));
    const int fullPages = static_cast<int>((all.size() + 9) / 10);

    const int asked = scrollToEnd();
    EXPECT_TRUE(screen->fimDaLista());
    // Pages 2 to the last, then the one empty page that tells the end.
    EXPECT_EQ(asked, fullPages);
    EXPECT_EQ(rowKeys(), all);

    // At the end nothing more is asked, however often the list is painted and scrolled.
    const int before = pagesAsked;
    for (int i = 0; i < 5; ++i) {
        screen->lv_produto->verticalScrollBar()->setValue(i % 2 ? 0 : 100000);
        screen->lv_produto->viewport()->repaint();
        settle();
    }
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(pagesAsked, before);

    // A new search resets the counter and loads again from page 1.
    search(QString());
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(pagesAsked, before + 1);
    EXPECT_EQ(screen->ultimaPagina(), 1);
    EXPECT_EQ(rowKeys(), all.mid(0, 10));
}

TEST_F(SearchServer, ASearchWithoutMatchShowsTheEmptyPictureAndTheNextSearchHidesIt) {
    openScreen();
    ASSERT_TRUE(waitIdle());

    search(QStringLiteral("XYZNADA"));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(screen->model()->count(), 0);
    EXPECT_TRUE(screen->img_no_produto->isVisible());
    EXPECT_TRUE(screen->fimDaLista());

    search(QString());
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(screen->model()->count(), 10);
    EXPECT_FALSE(screen->img_no_produto->isVisible());
}

TEST_F(SearchServer, AShortResultIsFollowedByOneEmptyPageThatEndsThePaging) {
    const QString barcode = someBarcode();
    ASSERT_FALSE(barcode.isEmpty());
    const QStringList expected = expectedKeys(barcode, QStringLiteral("NUMEROS"));
    ASSERT_FALSE(expected.isEmpty());
    ASSERT_LT(expected.size(), 3);

    openScreen();
    ASSERT_TRUE(waitIdle());
    QTest::mouseClick(screen->Img_NomeCod, Qt::LeftButton);
    const int before = pagesAsked;
    search(barcode);
    ASSERT_TRUE(waitIdle());

    // Fewer than three rows: the missing threshold row counts as in view, so the list asked
    // for page 2, which came back empty and ended the paging.
    EXPECT_EQ(rowKeys(), expected);
    EXPECT_EQ(pagesAsked - before, 2);
    EXPECT_TRUE(screen->fimDaLista());
}

TEST_F(SearchServer, NegativeStockIsPaintedInItsOwnColour) {
    openScreen();
    ASSERT_TRUE(waitIdle());
    scrollToEnd();

    int negative = -1;
    int positive = -1;
    for (int row = 0; row < screen->model()->count(); ++row) {
        const TProdutoDelegate::Textos item =
            TProdutoDelegate::textos(screen->model()->produto(row));
        const bool below = item.txtQtde.startsWith(u'-');
        EXPECT_EQ(item.corQtde, below ? TProdutoDelegate::corNegativo : TProdutoDelegate::corPadrao)
            << item.txtQtde.toStdString();
        if (below && negative < 0)
            negative = row;
        if (!below && positive < 0)
            positive = row;
    }
    ASSERT_GE(negative, 0) << "the demo database holds products with negative stock";
    ASSERT_GE(positive, 0);

    // What the user sees: the quantity's box painted in 0xFFF7624A on that row only.
    const auto quantityBox = [this](int row) {
        const QRect rect = screen->lv_produto->GetItemRect(row);
        return QRect(rect.left() + TProdutoDelegate::contentInset + 1, rect.top() + 46, 135, 20);
    };
    for (const int row : {negative, positive}) {
        screen->lv_produto->scrollTo(screen->model()->index(row, 0));
        settle();
        const int red = pixelsNear(paintedList(), quantityBox(row), TProdutoDelegate::corNegativo);
        if (row == negative)
            EXPECT_GT(red, 5);
        else
            EXPECT_EQ(red, 0);
    }
}

TEST_F(SearchServer, TheReloadAfterABookingStartsAgainFromPageOneWithTheCurrentSearch) {
    openScreen();
    ASSERT_TRUE(waitIdle());
    scrollToEnd();
    ASSERT_GT(screen->model()->count(), 10);

    screen->edtBuscaProduto->setText(QStringLiteral("A"));
    screen->CameraBarras = QStringLiteral("ALFA");
    const int before = pagesAsked;
    screen->ListarProduto(true);
    EXPECT_EQ(screen->lv_produto->verticalScrollBar()->value(), 0);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(pagesAsked, before + 1);
    EXPECT_EQ(rowKeys(), expectedKeys(QStringLiteral("A"), QStringLiteral("ALFA")).mid(0, 10));
}

TEST_F(SearchServer, AWrongPasswordShowsTheExactMessageOnceAndTheNextSearchWorks) {
    connectTo(server->baseUrl(), QString::fromLatin1(ServerProcess::userName),
              QStringLiteral("errada"));
    openScreen();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(openMessages(screen),
              QStringList{QStringLiteral("Erro na carga dos produtos: Erro ao listar produto: "
                                         "Erro ao listar produto: 401")});
    EXPECT_EQ(screen->model()->count(), 0);
    EXPECT_FALSE(screen->carregando());
    EXPECT_TRUE(screen->falhou());
    EXPECT_TRUE(screen->model()->hasRetryRow());

    // Painting never asks again by itself: one failure, one message.
    const int before = pagesAsked;
    for (int i = 0; i < 5; ++i) {
        screen->lv_produto->viewport()->repaint();
        settle();
    }
    EXPECT_EQ(pagesAsked, before);
    EXPECT_EQ(openMessages(screen).size(), 1);
    dismissMessages(screen);

    connectTo(server->baseUrl(), QString::fromLatin1(ServerProcess::userName),
              QString::fromLatin1(ServerProcess::password));
    search(QString());
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(screen->model()->count(), 10);
    EXPECT_TRUE(openMessages(screen).isEmpty());
}

TEST_F(SearchServer, AScanSearchesTheBarcodeInNumbersMode) {
    const QString barcode = someBarcode();
    ASSERT_EQ(barcode.size(), 13);
    openScreen();
    ASSERT_TRUE(waitIdle());

    // The code as the camera screen hands it over (the app's wiring does).
    QSignalSpy started(screen.data(), &TFrmPesquisaProduto::carregamentoIniciado);
    screen->codigoLido(barcode);
    ASSERT_TRUE(waitFor([&] { return started.count() > 0; }));
    ASSERT_TRUE(waitIdle());

    EXPECT_EQ(screen->edtBuscaProduto->text(), barcode);
    EXPECT_EQ(screen->CameraBarras, QStringLiteral("NUMEROS"));
    // The prompt and the keyboard stay as they were.
    EXPECT_EQ(screen->edtBuscaProduto->placeholderText(), QStringLiteral("Pesquisar Produtos"));
    ASSERT_GE(screen->model()->count(), 1);
    for (int row = 0; row < screen->model()->count(); ++row)
        EXPECT_EQ(screen->model()->produto(row).codBarra, barcode);
    EXPECT_EQ(rowKeys(), expectedKeys(barcode, QStringLiteral("NUMEROS")));
}

TEST_F(SearchServer, ClosingWhileRowsArriveTouchesNothingOfTheClosedScreen) {
    openScreen();
    ASSERT_TRUE(waitIdle());
    scrollToEnd();

    // Close while the rows of a fresh load are being added: what the load would still do is
    // dropped once the screen is gone.
    QPointer<TFrmPesquisaProduto> watched = screen;
    int rowsSeen = 0;
    QObject::connect(screen->model(), &QAbstractItemModel::rowsInserted, screen,
                     [&](const QModelIndex&, int first, int last) {
                         rowsSeen += last - first + 1;
                         watched->close();
                     });
    search(QString());
    ASSERT_TRUE(waitFor([&] { return !watched && BackgroundCall::running() == 0; }));
    settle();
    // The page arrived in one step.
    EXPECT_EQ(rowsSeen, 10);
    EXPECT_TRUE(FrmPesquisaProduto.isNull());
}
