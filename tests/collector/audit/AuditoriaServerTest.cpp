// The audit screen end to end: the search screen and the audit screen against a real
// ServerTallyra over a real Firebird database on loopback.
#include "collector/audit/FrmAuditoria.h"
#include "collector/data/NumberText.h"
#include "collector/search/TProdutoDelegate.h"
#include "collector/search/TProdutoListModel.h"
#include "collector/search/TProdutoListView.h"
#include "collector/widgets/AmountText.h"
#include "collector/widgets/TapLabel.h"
#include "tests/collector/audit/AuditFixture.h"
#include "tests/collector/data/ServerProcess.h"
#include "tests/collector/data/TcpProxy.h"
#include "tests/collector/support/MessageBoxes.h"
#include "tests/collector/support/WaitFor.h"

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include <QComboBox>
#include <QTest>
#include <QToolButton>

using namespace tallyra::collector;
using namespace tallyra::testing;

namespace {

constexpr int kProducts = 30;

// A product's price and stock as the database holds them.
struct Guardado {
    double preco = 0;
    double estoque = 0;
};

// Formats with the default locale, which AuditFixture::SetUp has set to Brazil, so 2.5 becomes
// "2,5" as on the labels it is compared with.
QString qtde(double value) {
    return generalNumberText(value, QLocale());
}

// One server process and its database serve the whole suite, so what one test books is still there
// for the next. That is why the tests read the stored values first and check the difference, not
// fixed amounts.
class AuditoriaServer : public AuditFixture {
public:
    static void SetUpTestSuite() { server = std::make_unique<ServerProcess>(kProducts); }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override {
        AuditFixture::SetUp();
        // The server is started once for the suite, so a failed start shows up here, in the set-up
        // of each test, with the server's own account of the failure.
        ASSERT_TRUE(server->ready()) << server->failure().toStdString();
        connectTo(server->baseUrl(), QString::fromLatin1(ServerProcess::userName),
                  QString::fromLatin1(ServerProcess::password));
        openScreen();
        ASSERT_TRUE(waitIdle());
        ASSERT_EQ(screen->model()->count(), 10);
    }

    // The product as the database holds it now, read through the service's listing.
    std::optional<Guardado> stored(qint32 codigo) {
        // Reads page after page until one comes back empty, and gives nullopt when no page holds
        // the code. The listing goes through the module's present address and credentials, so a
        // test that changed either gets its answer by that route.
        for (int pagina = 1; pagina < 100; ++pagina) {
            const PaginaProdutos page =
                module->ListarProduto(0, QString(), QStringLiteral("ALFA"), pagina);
            EXPECT_TRUE(page.ok) << page.erro.toStdString();
            if (page.produtos.empty())
                break;
            for (const Produto& produto : page.produtos) {
                if (produto.codigo == codigo)
                    return Guardado{produto.precoVenda, produto.qtdAtual};
            }
        }
        return std::nullopt;
    }

    // Saves the audit screen and waits until the search list has reloaded page 1.
    void saveAndReload() {
        // The count is taken before the save, because the reload may already have been asked for
        // by the time tapSave returns.
        const int asked = pagesAsked;
        tapSave();
        EXPECT_FALSE(auditoria()->isVisible());
        EXPECT_EQ(searchMessages(), QStringList{QStringLiteral("Produto Atualizado!")});
        EXPECT_TRUE(waitFor([&] { return pagesAsked > asked; }));
        EXPECT_TRUE(waitIdle());
        // Exactly one more page may have been asked: a second request would mean that the reload
        // ran twice or went on to page 2.
        EXPECT_EQ(pagesAsked, asked + 1);
        EXPECT_EQ(screen->ultimaPagina(), 1);
        // The message is closed so that a second call in the same test again finds just one.
        dismissMessages(screen);
    }

    static inline std::unique_ptr<ServerProcess> server;
};

} // namespace

TEST_F(AuditoriaServer, ASaidaOfThreeLowersTheStockByThreeAndTheReloadedListShowsIt) {
    TFrmAuditoria* tela = tapRow(0);
    ASSERT_TRUE(tela && tela->isVisible());
    const Produto produto = screen->model()->produto(0);
    // The expected texts come from the list's own delegate, so the test holds the audit screen to
    // the same formatting as the row that was tapped.
    const TProdutoDelegate::Textos item = TProdutoDelegate::textos(produto);
    EXPECT_EQ(tela->lbl_produto->text(), item.txtDescricao);
    EXPECT_EQ(tela->lblPreco->text(), item.txtPreco);
    EXPECT_EQ(tela->lblEstoque->text(), item.txtQtde);
    EXPECT_EQ(tela->CodProduto(), produto.codigo);

    // Read from the database before the save, since the list alone could not show that the screen
    // began from the true stock.
    const std::optional<Guardado> antes = stored(produto.codigo);
    ASSERT_TRUE(antes);
    EXPECT_EQ(qtde(antes->estoque), item.txtQtde);

    tela->cbxMovimento->setCurrentText(QStringLiteral("SAÍDA"));
    // The quantity starts at 1, so two taps on plus make it 3.
    QTest::mouseClick(tela->img_mais, Qt::LeftButton);
    QTest::mouseClick(tela->img_mais, Qt::LeftButton);
    ASSERT_EQ(tela->lblQtde->text(), QStringLiteral("3"));
    saveAndReload();

    const std::optional<Guardado> depois = stored(produto.codigo);
    ASSERT_TRUE(depois);
    EXPECT_DOUBLE_EQ(depois->estoque, antes->estoque - 3);
    EXPECT_DOUBLE_EQ(depois->preco, antes->preco);
    // The reloaded list is searched by code because the product need not stand in the row it had
    // before.
    const int row = rowOf(produto.codigo);
    ASSERT_GE(row, 0);
    EXPECT_DOUBLE_EQ(screen->model()->produto(row).qtdAtual, antes->estoque - 3);

    // The next tap shows the same screen with the new stock and "SAIDA" still chosen.
    EXPECT_EQ(tapRow(row), tela);
    EXPECT_EQ(tela->lblEstoque->text(), qtde(antes->estoque - 3));
    EXPECT_EQ(tela->cbxMovimento->currentText(), QStringLiteral("SAÍDA"));
    EXPECT_EQ(tela->lblQtde->text(), QStringLiteral("1"));
}

TEST_F(AuditoriaServer, AnEntradaOfTwoAndAHalfTypedInTheEditorRaisesTheStockByThat) {
    TFrmAuditoria* tela = tapRow(1);
    ASSERT_TRUE(tela && tela->isVisible());
    const qint32 codigo = tela->CodProduto();
    const std::optional<Guardado> antes = stored(codigo);
    ASSERT_TRUE(antes);

    tela->cbxMovimento->setCurrentText(QStringLiteral("ENTRADA"));
    // The editor is used here because the plus and minus buttons step only through whole numbers.
    // 2.5 is exact in binary, so the sum stays comparable.
    editField(tela->lblQtde, QStringLiteral("2,5"));
    ASSERT_EQ(tela->lblQtde->text(), QStringLiteral("2,5"));
    saveAndReload();

    const std::optional<Guardado> depois = stored(codigo);
    ASSERT_TRUE(depois);
    EXPECT_DOUBLE_EQ(depois->estoque, antes->estoque + 2.5);
    EXPECT_DOUBLE_EQ(depois->preco, antes->preco);
    const int row = rowOf(codigo);
    ASSERT_GE(row, 0);
    EXPECT_EQ(TProdutoDelegate::textos(screen->model()->produto(row)).txtQtde,
              qtde(antes->estoque + 2.5));
}

// The Wi-Fi drops after the server booked: the handheld never hears back, keeps the save and
// sends it again. The server recognises the save's operation id and books it once.
TEST_F(AuditoriaServer, ASaveWhoseReplyWasLostBooksOnceWhenSentAgain) {
    // Kept so that the module can be pointed back at the server itself at the end, before the
    // local proxy is destroyed.
    const QUrl real = server->baseUrl();
    TcpProxy proxy(static_cast<quint16>(real.port()));
    TFrmAuditoria* tela = tapRow(2);
    ASSERT_TRUE(tela);
    const qint32 codigo = tela->CodProduto();
    const std::optional<Guardado> antes = stored(codigo);
    ASSERT_TRUE(antes);
    // The address changes only after the row tap and the first reading, so those two go straight
    // to the server and only the save meets the cut replies.
    module->setBaseUrl(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(proxy.porta())));
    proxy.setModo(TcpProxy::Modo::CortarResposta);

    tela->cbxMovimento->setCurrentText(QStringLiteral("ENTRADA"));
    // One tap on plus makes the quantity 2, which is the amount the checks below add to the stock.
    QTest::mouseClick(tela->img_mais, Qt::LeftButton);
    tapSave();
    EXPECT_FALSE(tela->isVisible()) << "the lost reply leaves the save on the handheld";
    EXPECT_EQ(searchMessages(), QStringList{TFrmAuditoria::kSalvoNoColetor});
    dismissMessages(screen);
    // At least one reply must have been cut, or the save would have failed for some other reason
    // and the test would prove nothing about booking twice.
    EXPECT_GE(proxy.respostasCortadas(), 1);
    EXPECT_EQ(fila().quantidade(), 1);
    // The network is back; the queue waits to be told. The server did book it.
    proxy.setModo(TcpProxy::Modo::Passar);
    EXPECT_TRUE(
        waitFor([&] { return stored(codigo) && stored(codigo)->estoque == antes->estoque + 2; }));

    // The queue still holds the change although the stock already shows it. A second booking would
    // give the old stock plus 4 instead of plus 2.
    fila().enviarAgora();
    ASSERT_TRUE(waitFor([&] { return fila().quantidade() == 0; }));
    const std::optional<Guardado> depois = stored(codigo);
    ASSERT_TRUE(depois);
    EXPECT_DOUBLE_EQ(depois->estoque, antes->estoque + 2) << "booked once";
    module->setBaseUrl(real);
}

TEST_F(AuditoriaServer, AnEditedPriceReachesTheDatabase) {
    TFrmAuditoria* tela = tapRow(1);
    ASSERT_TRUE(tela);
    const qint32 codigo = tela->CodProduto();
    const std::optional<Guardado> antes = stored(codigo);
    ASSERT_TRUE(antes);

    // The price is typed with a decimal point and without grouping; the label gives it back with
    // two decimals and the Brazilian separators.
    editField(tela->lblPreco, QStringLiteral("1234.5"));
    EXPECT_EQ(tela->lblPreco->text(), QStringLiteral("1.234,50"));
    tela->cbxMovimento->setCurrentText(QStringLiteral("ENTRADA"));
    saveAndReload();

    const std::optional<Guardado> depois = stored(codigo);
    ASSERT_TRUE(depois);
    EXPECT_DOUBLE_EQ(depois->preco, 1234.5);
    // The quantity was left at its starting 1, so each of the two saves in this test adds 1 to the
    // stock: plus 1 here, plus 2 at the end.
    EXPECT_DOUBLE_EQ(depois->estoque, antes->estoque + 1);
    const int row = rowOf(codigo);
    ASSERT_GE(row, 0);
    EXPECT_DOUBLE_EQ(screen->model()->produto(row).precoVenda, 1234.5);

    // A price from 1.000 up, listed with its grouping, saves as well.
    tapRow(row);
    // No price is edited this time, so the stored 1234.5 must survive a save made while the label
    // shows "1.234,50".
    saveAndReload();
    const std::optional<Guardado> outra = stored(codigo);
    ASSERT_TRUE(outra);
    EXPECT_DOUBLE_EQ(outra->preco, 1234.5);
    EXPECT_DOUBLE_EQ(outra->estoque, antes->estoque + 2);
}

TEST_F(AuditoriaServer, ASaveWithoutPriceEditLeavesAPriceChangedAtTheBackOfficeAlone) {
    TFrmAuditoria* tela = tapRow(2);
    ASSERT_TRUE(tela);
    const qint32 codigo = tela->CodProduto();
    const std::optional<Guardado> antes = stored(codigo);
    ASSERT_TRUE(antes);
    ASSERT_EQ(tela->lblPreco->text(), formatAmount(antes->preco));

    // Meanwhile the back office sets a new price.
    const double novoPreco = antes->preco + 7.25;
    // The change goes directly through the module, so the open audit screen still shows the old
    // price. If the save sent that shown price, it would undo this one.
    const ResultadoPreco preco = module->AterarPreco(PedidoPreco{codigo, novoPreco, {}});
    ASSERT_TRUE(preco.ok) << preco.erro.toStdString();

    tela->cbxMovimento->setCurrentText(QStringLiteral("ENTRADA"));
    QTest::mouseClick(tela->img_mais, Qt::LeftButton);
    saveAndReload();

    const std::optional<Guardado> depois = stored(codigo);
    ASSERT_TRUE(depois);
    EXPECT_DOUBLE_EQ(depois->preco, novoPreco);
    EXPECT_DOUBLE_EQ(depois->estoque, antes->estoque + 2);
}

TEST_F(AuditoriaServer, ARefusedSaveIsToldAndKeptInPendencias) {
    TFrmAuditoria* tela = tapRow(3);
    ASSERT_TRUE(tela);
    const qint32 codigo = tela->CodProduto();
    const std::optional<Guardado> antes = stored(codigo);
    ASSERT_TRUE(antes);
    tela->cbxMovimento->setCurrentText(QStringLiteral("SAÍDA"));
    // The quantity becomes 2, the value the kept change must carry at the end.
    QTest::mouseClick(tela->img_mais, Qt::LeftButton);

    // The service turns the app away: wrong credentials.
    connectTo(server->baseUrl(), QString::fromLatin1(ServerProcess::userName),
              QStringLiteral("senha errada"));
    // A refused save has changed nothing on the server, so the list must not be reloaded; this
    // count is compared again after the save.
    const int asked = pagesAsked;
    tapSave();
    const QStringList mensagens = searchMessages();
    ASSERT_EQ(mensagens.size(), 1);
    EXPECT_TRUE(mensagens[0].endsWith(QStringLiteral("\nA alteração ficou em Pendências.")))
        << mensagens[0].toStdString();
    EXPECT_FALSE(tela->isVisible());
    EXPECT_EQ(pagesAsked, asked);
    dismissMessages(screen);
    const std::vector<Alteracao> guardadas = fila().alteracoes();
    ASSERT_EQ(guardadas.size(), 1u);
    EXPECT_EQ(guardadas[0].estado, EstadoAlteracao::Recusada);
    // The kept change holds the value for the wire, without the accent that the combo box shows.
    EXPECT_EQ(guardadas[0].movimento, QStringLiteral("SAIDA"));
    EXPECT_EQ(guardadas[0].valor, 2);

    // The right credentials have to be back before stored() is called, because it lists through
    // the same module and would be refused as well.
    connectTo(server->baseUrl(), QString::fromLatin1(ServerProcess::userName),
              QString::fromLatin1(ServerProcess::password));
    const std::optional<Guardado> depois = stored(codigo);
    ASSERT_TRUE(depois);
    EXPECT_DOUBLE_EQ(depois->estoque, antes->estoque);
}
