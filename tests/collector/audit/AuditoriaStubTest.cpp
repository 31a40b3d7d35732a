// The audit screen against a small HTTP server on loopback whose replies a test sets: the
// requests a save sends through the queue, failures of either change, double taps, the Back
// key, the quantity and price editing.
#include "collector/audit/FrmAuditoria.h"
#include "collector/editor/FrmEditar.h"
#include "collector/search/TProdutoListModel.h"
#include "collector/search/TProdutoListView.h"
#include "collector/widgets/TapLabel.h"
#include "tests/collector/audit/AuditFixture.h"
#include "tests/collector/audit/AuditStub.h"
#include "tests/collector/support/MessageBoxes.h"
#include "tests/collector/support/ProductStub.h"
#include "tests/collector/support/WaitFor.h"

#include <chrono>
#include <functional>
#include <thread>

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QUuid>

using namespace tallyra::collector;
using namespace tallyra::testing;

namespace {

const QString kAtualizado = QStringLiteral("Produto Atualizado!");
// The first line combines the status with the body that AuditStub sends for any status other than
// 200; the second tells the user that the change was kept in the queue.
const QString kErro500 = QStringLiteral("Erro no servidor (500): falha simulada\nA alteração "
                                        "ficou em Pendências.");

// Each test gets a stub of its own with an empty record and every status at 200, so request counts
// start from nothing and do not depend on the order of the tests.
class AuditoriaStub : public AuditFixture {
public:
    void SetUp() override {
        AuditFixture::SetUp();
        // The arguments are code, description, sale price, barcode, stock and cost. The rows cover
        // the awkward values: a negative fractional stock with a price that needs grouping, a
        // fractional cost, and a seven-digit code with no barcode and no stock.
        stub.setProducts({
            ProductStub::product(7, "ARROZ TIPO 1 5KG", 1234.5, "7890000000007", -2.5, 10),
            ProductStub::product(45, "FEIJÃO PRETO 1KG", 8, "7890000000024", 12, 5.5),
            ProductStub::product(1234567, "SAL GROSSO 1KG", 3.2, "", 0, 1.75),
        });
        connectTo(stub.baseUrl(), QStringLiteral("coletor"), QStringLiteral("senha"));
        openScreen();
        ASSERT_TRUE(waitIdle());
        ASSERT_EQ(screen->model()->count(), 3);
    }

    // Taps the first product (code 000007, stock -2,5, price 1.234,50), picks the movement
    // and sets the quantity with the plus button.
    TFrmAuditoria* prepare(const QString& movimento, int quantidade) {
        // The row tap refills the screen and puts the quantity back to 1, so this can be called
        // several times in one test. It gives null after recording a failure, which callers check
        // before going on.
        TFrmAuditoria* tela = tapRow(0);
        EXPECT_TRUE(tela && tela->isVisible());
        if (!tela)
            return nullptr;
        // The entry is found by its data, so callers pass the wire's "SAIDA" and not the "SAÍDA"
        // that is displayed.
        tela->cbxMovimento->setCurrentIndex(tela->cbxMovimento->findData(movimento));
        // The count begins at 1 because the screen opens with that quantity: for 3 the button is
        // tapped twice.
        for (int i = 1; i < quantidade; ++i)
            QTest::mouseClick(tela->img_mais, Qt::LeftButton);
        EXPECT_EQ(tela->lblQtde->text(), QString::number(quantidade));
        return tela;
    }

    void save() { tapSave(); }

    // The queue sends what waits now, and the test waits until `pronto`.
    void sendAgain(const std::function<bool()>& pronto) {
        // The condition comes from the caller because a resend may be meant to fail: some tests
        // wait for an empty queue, others for one more request at the stub.
        fila().enviarAgora();
        EXPECT_TRUE(waitFor(pronto));
    }

    std::size_t listings() const { return stub.requests("listarProduto").size(); }

    // The pages listed since the first `from` listings.
    std::vector<std::string> pagesFrom(std::size_t from) const {
        std::vector<std::string> pages;
        // A copy taken once, so the loop runs over a fixed list even when further listings arrive
        // meanwhile.
        const auto listados = stub.requests("listarProduto");
        for (std::size_t i = from; i < listados.size(); ++i)
            pages.push_back(listados[i].fields.at("pagina"));
        return pages;
    }

    AuditStub stub;
};

} // namespace

TEST_F(AuditoriaStub, ARowTapFillsTheScreenAndTheMovementChoiceStaysFromProductToProduct) {
    TFrmAuditoria* tela = tapRow(0);
    ASSERT_TRUE(tela);
    EXPECT_TRUE(tela->isVisible());
    EXPECT_EQ(tela->windowTitle(), QStringLiteral("Auditoria"));
    EXPECT_EQ(tela->lbl_titulo->text(), QStringLiteral("Alterar Estoque"));
    EXPECT_EQ(tela->lbl_produto->text(), QStringLiteral("ARROZ TIPO 1 5KG"));
    EXPECT_EQ(tela->lblPreco->text(), QStringLiteral("1.234,50"));
    EXPECT_EQ(tela->lblPrecoCusto->text(), QStringLiteral("10,00"));
    EXPECT_EQ(tela->lblEstoque->text(), QStringLiteral("-2,5"));
    EXPECT_EQ(tela->lblBarras->text(), QStringLiteral("7890000000007"));
    EXPECT_EQ(tela->CodProduto(), 7);
    // The number behind the label is checked too, as a save sends values and not label texts.
    EXPECT_EQ(tela->Entradas(), -2.5);
    EXPECT_EQ(tela->lblQtde->text(), QStringLiteral("1"));
    EXPECT_EQ(tela->lblQtde->property("Tag").toInt(), 1);
    EXPECT_EQ(tela->cbxMovimento->count(), 2);
    EXPECT_EQ(tela->cbxMovimento->itemText(0), QStringLiteral("ENTRADA"));
    // On screen with its accent; the value sent stays the wire's.
    EXPECT_EQ(tela->cbxMovimento->itemText(1), QStringLiteral("SAÍDA"));
    EXPECT_EQ(tela->cbxMovimento->itemData(1).toString(), QStringLiteral("SAIDA"));
    EXPECT_EQ(tela->cbxMovimento->currentIndex(), 0);
    EXPECT_FALSE(tela->precoAlterado());

    // Leaves the screen in a changed state, with the other movement and quantity 2, so that the
    // next tap shows which of the two is reset.
    tela->cbxMovimento->setCurrentIndex(1);
    QTest::mouseClick(tela->img_mais, Qt::LeftButton);
    QTest::mouseClick(tela->imgVoltar, Qt::LeftButton);
    EXPECT_FALSE(tela->isVisible());

    // The same instance, refilled; the quantity starts again at 1, the movement stays.
    EXPECT_EQ(tapRow(2), tela);
    EXPECT_TRUE(tela->isVisible());
    EXPECT_EQ(tela->lbl_produto->text(), QStringLiteral("SAL GROSSO 1KG"));
    EXPECT_EQ(tela->CodProduto(), 1234567);
    EXPECT_EQ(tela->lblBarras->text(), QString());
    EXPECT_EQ(tela->lblEstoque->text(), QStringLiteral("0"));
    EXPECT_EQ(tela->lblQtde->text(), QStringLiteral("1"));
    EXPECT_EQ(tela->cbxMovimento->currentText(), QStringLiteral("SAÍDA"));
    // Leaving by the arrow with a changed quantity and movement must not have sent anything.
    EXPECT_TRUE(stub.requests("AlterarQtde").empty());
}

TEST_F(AuditoriaStub, PlusAndMinusStepWholeQuantitiesNeverBelowOne) {
    struct Case {
        const char* start;
        const char* button;
        // The label's expected text after each tap in turn, so three entries mean three taps on
        // the same button.
        std::vector<const char*> after;
    };
    // A fraction moves to the next whole number in the direction of the tap: 2,5 goes up to 3 and
    // down to 2. A result below 1 becomes 1, so minus at 1 stays there and minus at 0 goes up to
    // 1. The last case shows that a million is written without grouping.
    const std::vector<Case> cases = {
        {"1", "img_menos", {"1", "1"}},      {"1", "img_mais", {"2", "3", "4"}},
        {"5", "img_menos", {"4", "3", "2"}}, {"2,5", "img_mais", {"3", "4"}},
        {"2,5", "img_menos", {"2", "1"}},    {"0", "img_mais", {"1"}},
        {"0", "img_menos", {"1"}},           {"999999", "img_mais", {"1000000"}},
    };
    TFrmAuditoria* tela = tapRow(1);
    ASSERT_TRUE(tela);
    for (const Case& c : cases) {
        // The start is typed in the field editor, as the user sets a quantity.
        editField(tela->lblQtde, QString::fromLatin1(c.start));
        // The button is looked up by its object name, which lets the table name it as plain text.
        auto* button = tela->findChild<QToolButton*>(QString::fromLatin1(c.button));
        ASSERT_TRUE(button);
        for (const char* expected : c.after) {
            QTest::mouseClick(button, Qt::LeftButton);
            EXPECT_EQ(tela->lblQtde->text(), QString::fromUtf8(expected))
                << c.start << " " << c.button;
        }
    }
}

TEST_F(AuditoriaStub, TheQuantityEditorKeepsAnyNumberAndTurnsOtherTextIntoOne) {
    // Zero is kept when typed, although the buttons do not go below 1. Both the point and the
    // comma count as the decimal sign, and the label always answers with the comma.
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("7"), QStringLiteral("7")},
        {QStringLiteral("0"), QStringLiteral("0")},
        {QStringLiteral("2.5"), QStringLiteral("2,5")},
        {QStringLiteral("12,75"), QStringLiteral("12,75")},
        {QStringLiteral("abc"), QStringLiteral("1")},
    };
    TFrmAuditoria* tela = tapRow(1);
    ASSERT_TRUE(tela);
    for (const auto& [typed, shown] : cases) {
        editField(tela->lblQtde, typed);
        // The editor keeps its settings after it has closed, so they can still be read here, once
        // editField has saved and hidden it.
        EXPECT_EQ(editor().tipo, QStringLiteral("EDIT"));
        EXPECT_EQ(editor().lbl_titulo->text(), QStringLiteral("Quantidade do Item"));
        EXPECT_EQ(editor().ind_campo_obrigatorio, QStringLiteral("S"));
        EXPECT_EQ(tela->lblQtde->text(), shown) << typed.toStdString();
    }
    // Text that is no number quietly becomes 1 for a quantity; a price handles the same input with
    // a message.
    EXPECT_TRUE(auditMessages().isEmpty());
}

TEST_F(AuditoriaStub, ThePriceEditorShowsTwoDecimalsWithGroupingAndOffersTheValueUngrouped) {
    // Decimals are filled up to two, so 3.5 shows as "3,50", and from a thousand up the grouping
    // point appears.
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("3.5"), QStringLiteral("3,50")},
        {QStringLiteral("12"), QStringLiteral("12,00")},
        {QStringLiteral("1234.56"), QStringLiteral("1.234,56")},
        {QStringLiteral("0,5"), QStringLiteral("0,50")},
    };
    TFrmAuditoria* tela = tapRow(0);
    ASSERT_TRUE(tela);
    for (const auto& [typed, shown] : cases) {
        editField(tela->lblPreco, typed);
        EXPECT_EQ(editor().lbl_titulo->text(), QStringLiteral("Valor do Item"));
        EXPECT_EQ(tela->lblPreco->text(), shown) << typed.toStdString();
    }

    // A grouped price goes into the editor without its grouping, so saving it unchanged
    // gives it back as it was, and the price then counts as not changed.
    tapRow(0);
    // The row tap before this has put the list's price back on the label, since none of the edits
    // above was saved.
    QTest::mouseClick(tela->lblPreco, Qt::LeftButton);
    ASSERT_TRUE(editor().isVisible());
    EXPECT_EQ(editor().edt_texto->text(), QStringLiteral("1234,50"));
    QTest::mouseClick(editor().img_salvar, Qt::LeftButton);
    settle();
    EXPECT_EQ(tela->lblPreco->text(), QStringLiteral("1.234,50"));
    EXPECT_FALSE(tela->precoAlterado());

    // Text that is no number stays as typed, with a message; a save then sends nothing.
    editField(tela->lblPreco, QStringLiteral("abc"));
    EXPECT_EQ(tela->lblPreco->text(), QStringLiteral("abc"));
    EXPECT_EQ(auditMessages(), QStringList{QStringLiteral("'abc' não é um número válido.")});
    // The first message is closed so that the one found after the save can only come from the save
    // itself.
    dismissMessages(tela);
    save();
    EXPECT_EQ(auditMessages(), QStringList{QStringLiteral("'abc' não é um número válido.")});
    EXPECT_TRUE(tela->isVisible());
    // An unreadable price stops the whole save: the movement is held back too, although its
    // quantity is valid.
    EXPECT_TRUE(stub.requests("AlterarPreco").empty());
    EXPECT_TRUE(stub.requests("AlterarQtde").empty());
}

TEST_F(AuditoriaStub, ASaveWithoutPriceEditSendsOnlyTheMovementThenReloadsAndCloses) {
    TFrmAuditoria* tela = prepare(QStringLiteral("SAIDA"), 3);
    ASSERT_TRUE(tela);
    // Opening the screen has already caused listings, so only those after this point are looked
    // at.
    const std::size_t before = listings();
    save();

    EXPECT_TRUE(stub.requests("AlterarPreco").empty());
    const auto movimentos = stub.requests("AlterarQtde");
    ASSERT_EQ(movimentos.size(), 1u);
    // The code goes out padded with zeros to six digits, and the stock with a decimal comma. QTDE
    // stays positive for a withdrawal; MOVIMENTO alone carries the direction.
    EXPECT_EQ(movimentos[0].fields.at("CODIGO"), "000007");
    EXPECT_EQ(movimentos[0].fields.at("QTDE"), "3");
    EXPECT_EQ(movimentos[0].fields.at("QTD_ATUAL"), "-2,5");
    EXPECT_EQ(movimentos[0].fields.at("MOVIMENTO"), "SAIDA");

    EXPECT_FALSE(tela->isVisible());
    EXPECT_EQ(searchMessages(), QStringList{kAtualizado});
    ASSERT_TRUE(waitIdle());
    // The reload asks for page 2 as well because page 1 holds only three rows; the empty page 2
    // then ends the paging.
    EXPECT_EQ(pagesFrom(before), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(screen->model()->count(), 3);
}

TEST_F(AuditoriaStub, AnEditedPriceIsSentBeforeTheMovement) {
    TFrmAuditoria* tela = prepare(QStringLiteral("ENTRADA"), 2);
    ASSERT_TRUE(tela);
    editField(tela->lblPreco, QStringLiteral("2345.6"));
    EXPECT_EQ(tela->lblPreco->text(), QStringLiteral("2.345,60"));
    EXPECT_TRUE(tela->precoAlterado());
    save();

    std::vector<std::string> order;
    // The stub records requests in the order they arrive, so with the listings left out this is
    // the order in which the queue sent the changes.
    for (const auto& request : stub.requests()) {
        if (request.path != "listarProduto")
            order.push_back(request.path);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"AlterarPreco", "AlterarQtde"}));
    const auto precos = stub.requests("AlterarPreco");
    ASSERT_EQ(precos.size(), 1u);
    EXPECT_EQ(precos[0].fields.at("CODIGO"), "000007");
    // The wire carries the number, not the label "2.345,60": no grouping, no filled-up zero, and
    // the comma as decimal sign.
    EXPECT_EQ(precos[0].fields.at("PRECOVENDA"), "2345,6");
    const auto movimentos = stub.requests("AlterarQtde");
    ASSERT_EQ(movimentos.size(), 1u);
    EXPECT_EQ(movimentos[0].fields.at("QTDE"), "2");
    EXPECT_EQ(movimentos[0].fields.at("MOVIMENTO"), "ENTRADA");
    EXPECT_FALSE(tela->isVisible());
    EXPECT_EQ(searchMessages(), QStringList{kAtualizado});
}

// A failing server is told at once; what was saved stays in the queue, the movement behind the
// price it waits for.
TEST_F(AuditoriaStub, AFailedPriceCallIsToldAndTheMovementWaitsBehindIt) {
    // Only the price path fails. The movement would succeed if it were sent, so its absence below
    // shows that it is held back by the price in front of it.
    stub.setStatus("AlterarPreco", 500);
    TFrmAuditoria* tela = prepare(QStringLiteral("SAIDA"), 3);
    ASSERT_TRUE(tela);
    editField(tela->lblPreco, QStringLiteral("19.9"));
    const std::size_t before = listings();
    save();

    EXPECT_EQ(stub.requests("AlterarPreco").size(), 1u);
    EXPECT_TRUE(stub.requests("AlterarQtde").empty());
    EXPECT_EQ(searchMessages(), QStringList{kErro500});
    EXPECT_TRUE(auditMessages().isEmpty());
    EXPECT_FALSE(tela->isVisible());
    // Both changes are still waiting, the price and the movement behind it.
    EXPECT_EQ(fila().quantidade(), 2);
    // With nothing booked there is nothing new to show, so the list is not reloaded.
    EXPECT_EQ(listings(), before);
}

TEST_F(AuditoriaStub, AFailedStockCallIsToldAndSentAgainTheMovementGoesAlone) {
    stub.setStatus("AlterarQtde", 500);
    TFrmAuditoria* tela = prepare(QStringLiteral("SAIDA"), 3);
    ASSERT_TRUE(tela);
    editField(tela->lblPreco, QStringLiteral("19.9"));
    const std::size_t before = listings();
    save();

    EXPECT_EQ(stub.requests("AlterarPreco").size(), 1u);
    EXPECT_EQ(stub.requests("AlterarQtde").size(), 1u);
    EXPECT_EQ(searchMessages(), QStringList{kErro500});
    EXPECT_FALSE(tela->isVisible());
    EXPECT_EQ(listings(), before);
    // The price was accepted and has left the queue; only the movement remains.
    EXPECT_EQ(fila().quantidade(), 1);

    // The price reached the server; sent again, the movement goes alone.
    stub.setStatus("AlterarQtde", 200);
    sendAgain([&] { return fila().quantidade() == 0; });
    EXPECT_EQ(stub.requests("AlterarPreco").size(), 1u);
    const auto movimentos = stub.requests("AlterarQtde");
    ASSERT_EQ(movimentos.size(), 2u);
    // The same operation id on both attempts is what lets the service recognise a repeat and book
    // it once.
    EXPECT_EQ(movimentos[1].fields.at("ID_OPERACAO"), movimentos[0].fields.at("ID_OPERACAO"));
}

// Every change of a save carries an operation id; a change sent again carries the same id, a
// new save new ones.
TEST_F(AuditoriaStub, AChangeSentAgainKeepsItsOperationIdAndANewSaveGetsNewOnes) {
    // Both paths fail at first, so each change is sent three times: the price fails on the save
    // and once more, then passes; the movement fails twice and then passes. That gives the three
    // ids per path compared below.
    stub.setStatus("AlterarQtde", 500);
    stub.setStatus("AlterarPreco", 500);
    TFrmAuditoria* tela = prepare(QStringLiteral("SAIDA"), 3);
    ASSERT_TRUE(tela);
    editField(tela->lblPreco, QStringLiteral("19.9"));
    // A request without an id adds an empty string, which keeps the positions in step with the
    // requests and fails the check for a valid id.
    auto idsOf = [&](const std::string& path) {
        std::vector<std::string> ids;
        for (const auto& r : stub.requests(path))
            ids.push_back(r.fields.count("ID_OPERACAO") ? r.fields.at("ID_OPERACAO") : "");
        return ids;
    };
    save(); // the price fails
    dismissMessages(screen);
    sendAgain([&] { return stub.requests("AlterarPreco").size() == 2; }); // fails again
    stub.setStatus("AlterarPreco", 200);
    // The price goes through, the movement fails.
    sendAgain([&] { return stub.requests("AlterarQtde").size() == 1; });
    sendAgain([&] { return stub.requests("AlterarQtde").size() == 2; }); // only the movement
    stub.setStatus("AlterarQtde", 200);
    sendAgain([&] { return fila().quantidade() == 0; });

    const auto precos = idsOf("AlterarPreco");
    ASSERT_EQ(precos.size(), 3u);
    // fromString gives a null id for text that is no UUID, so this checks the form of the id as
    // well as its presence.
    EXPECT_EQ(QUuid::fromString(QString::fromStdString(precos[0])).isNull(), false) << precos[0];
    EXPECT_EQ(precos[1], precos[0]);
    EXPECT_EQ(precos[2], precos[0]);
    const auto movimentos = idsOf("AlterarQtde");
    ASSERT_EQ(movimentos.size(), 3u);
    EXPECT_EQ(QUuid::fromString(QString::fromStdString(movimentos[0])).isNull(), false);
    // The price and the movement of one save are separate operations, each with its own id.
    EXPECT_NE(movimentos[0], precos[0]);
    EXPECT_EQ(movimentos[1], movimentos[0]);
    EXPECT_EQ(movimentos[2], movimentos[0]);

    // The same values saved again are a new change.
    ASSERT_TRUE(waitIdle());
    // The list must have finished reloading before this, because prepare taps its first row.
    tela = prepare(QStringLiteral("SAIDA"), 3);
    ASSERT_TRUE(tela);
    save();
    EXPECT_FALSE(tela->isVisible());
    EXPECT_EQ(searchMessages(), QStringList{kAtualizado});
    ASSERT_EQ(idsOf("AlterarQtde").size(), 4u);
    // Product, movement and quantity are the same as before, so only a new id keeps the service
    // from taking this save for a repeat.
    EXPECT_NE(idsOf("AlterarQtde").back(), movimentos[0]);
}

TEST_F(AuditoriaStub, ASecondTapMadeWhileTheSaveWaitsForTheServerIsIgnored) {
    // The failing round comes first and empties its queue at the end, so the round with status 200
    // starts with nothing waiting.
    for (const int status : {500, 200}) {
        SCOPED_TRACE(status);
        stub.setStatus("AlterarQtde", status);
        TFrmAuditoria* tela = prepare(QStringLiteral("SAIDA"), 3);
        ASSERT_TRUE(tela);
        // The stub keeps its record through both rounds, so each round counts from here.
        const std::size_t sent = stub.requests("AlterarQtde").size();

        // The user taps again while the first save waits for its reply: the tap reaches the
        // UI thread only once that save has returned.
        bool tapped = false;
        // The lambda runs later on the UI thread, and the guarded pointer lets it notice that the
        // screen has been deleted in the meantime.
        const QPointer<TFrmAuditoria> alvo = tela;
        // The hook runs on the server's thread, where widgets must not be touched, so the tap is
        // posted to the application object and runs in the UI thread's event loop.
        stub.onRequest("AlterarQtde", [&tapped, alvo] {
            QMetaObject::invokeMethod(
                qApp,
                [&tapped, alvo] {
                    tapped = true;
                    // A hidden screen cannot take a real mouse click, so the icon's own click()
                    // stands for a tap that arrives after the screen has closed.
                    if (alvo && alvo->isVisible())
                        QTest::mouseClick(alvo->img_salvar, Qt::LeftButton);
                    else if (alvo)
                        alvo->img_salvar->click();
                },
                Qt::QueuedConnection);
        });
        save();
        // The posted lambda writes to the local variable tapped, so the round must not end before
        // it has run.
        ASSERT_TRUE(waitFor([&tapped] { return tapped; }));
        settle();
        stub.onRequest("AlterarQtde", nullptr);

        // One request more than before the round: the second tap has sent nothing of its own.
        EXPECT_EQ(stub.requests("AlterarQtde").size(), sent + 1);
        EXPECT_FALSE(tela->isVisible());
        EXPECT_EQ(searchMessages(), QStringList{status == 200 ? kAtualizado : kErro500});
        dismissMessages(screen);
        if (status != 200) {
            // The failed movement goes before the next save.
            stub.setStatus("AlterarQtde", 200);
            // The kept movement is sent now; left in the queue, it would add a request to the next
            // round's count.
            sendAgain([&] { return fila().quantidade() == 0; });
        }
        ASSERT_TRUE(waitIdle());
    }
}

TEST_F(AuditoriaStub, BackArrowAndBackKeyCloseWithoutSendingAnything) {
    // The screen's arrow and the device's Back key are separate paths through the code, so each is
    // tried on a freshly prepared screen.
    const std::vector<std::function<void(TFrmAuditoria&)>> ways = {
        [](TFrmAuditoria& tela) { QTest::mouseClick(tela.imgVoltar, Qt::LeftButton); },
        [](TFrmAuditoria& tela) {
            QTest::keyPress(&tela, Qt::Key_Back);
            QTest::keyRelease(&tela, Qt::Key_Back);
        },
    };
    for (std::size_t i = 0; i < ways.size(); ++i) {
        TFrmAuditoria* tela = prepare(QStringLiteral("SAIDA"), 2);
        ASSERT_TRUE(tela);
        ways[i](*tela);
        settle();
        EXPECT_FALSE(tela->isVisible()) << i;
    }
    EXPECT_TRUE(stub.requests("AlterarPreco").empty());
    EXPECT_TRUE(stub.requests("AlterarQtde").empty());
    // Closing with a changed quantity asks no question and shows no message on either screen.
    EXPECT_TRUE(auditMessages().isEmpty());
    EXPECT_TRUE(searchMessages().isEmpty());
}

TEST_F(AuditoriaStub, TheSaveSendsTheProductsValuesWhateverItsLabelsShow) {
    // The labels only show the product and the quantity; a save books the values.
    TFrmAuditoria* tela = prepare(QStringLiteral("ENTRADA"), 2);
    ASSERT_TRUE(tela);
    // Texts that cannot be read as numbers are put on the labels. A save that parsed them would
    // fail or send something else, while the expected request still carries 2 and -2,5.
    tela->lblEstoque->setText(QStringLiteral("?"));
    tela->lblQtde->setText(QStringLiteral("x1"));
    save();
    EXPECT_FALSE(tela->isVisible());
    EXPECT_TRUE(stub.requests("AlterarPreco").empty());
    const auto movimentos = stub.requests("AlterarQtde");
    ASSERT_EQ(movimentos.size(), 1u);
    EXPECT_EQ(movimentos[0].fields.at("CODIGO"), "000007");
    EXPECT_EQ(movimentos[0].fields.at("QTDE"), "2");
    EXPECT_EQ(movimentos[0].fields.at("QTD_ATUAL"), "-2,5");
    dismissMessages(screen);
    ASSERT_TRUE(waitIdle());
}

TEST_F(AuditoriaStub, AQuantityTypedWithTheDecimalCommaIsBookedAsThatNumber) {
    // A Brazilian device: the editor gives the decimal comma back, the screen keeps the number,
    // and the wire carries it in the form the service parses, whatever the label shows.
    const struct {
        // What the user enters, what the label shows after the editor has saved, and the QTDE
        // field the stub must receive.
        const char* typed;
        const char* shown;
        const char* sent;
    } cases[] = {
        {"2,5", "2,5", "2,5"},
        {"2.5", "2,5", "2,5"},
        {"12,75", "12,75", "12,75"},
        {"0,125", "0,125", "0,125"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        TFrmAuditoria* tela = tapRow(0);
        ASSERT_TRUE(tela);
        editField(tela->lblQtde, QString::fromUtf8(c.typed));
        EXPECT_EQ(tela->lblQtde->text(), QString::fromUtf8(c.shown));
        // Overwrites the text just checked, so that the quantity sent can only come from the
        // number the screen keeps.
        tela->lblQtde->setText(QStringLiteral("?"));
        save();
        EXPECT_FALSE(tela->isVisible());
        const auto movimentos = stub.requests("AlterarQtde");
        ASSERT_FALSE(movimentos.empty());
        EXPECT_EQ(movimentos.back().fields.at("QTDE"), c.sent);
        // The stub keeps no stock, so after every save the reload lists the same -2.5 and each
        // round starts from it again.
        EXPECT_EQ(movimentos.back().fields.at("QTD_ATUAL"), "-2,5");
        dismissMessages(screen);
        ASSERT_TRUE(waitIdle());
    }
}

TEST_F(AuditoriaStub, AnEditLeftWithoutSavingIsNeverAnsweredLater) {
    TFrmAuditoria* tela = tapRow(0);
    ASSERT_TRUE(tela);
    QTest::mouseClick(tela->lblQtde, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor()));
    editor().edt_texto->setText(QStringLiteral("9"));
    // The arrow leaves the editor without saving, so the typed 9 must reach nobody.
    QTest::mouseClick(editor().imgVoltar, Qt::LeftButton);
    settle();

    // The editor saved later for another caller answers that caller only.
    principal->EditarCampo(QStringLiteral("EDIT"), QStringLiteral("7"), QStringLiteral("Outro"),
                           TOpcoesEdicao{});
    // Saves the 7 that was offered to the other caller. If the abandoned edit were still waiting
    // for an answer, the quantity would turn into 7 here.
    QTest::mouseClick(editor().img_salvar, Qt::LeftButton);
    settle();
    EXPECT_EQ(tela->lblQtde->text(), QStringLiteral("1"));
    EXPECT_EQ(tela->quantidade(), 1);
    EXPECT_EQ(tela->lblPreco->text(), QStringLiteral("1.234,50"));
    EXPECT_FALSE(tela->precoAlterado());

    // Its own next edit is answered as usual.
    editField(tela->lblQtde, QStringLiteral("4"));
    // Dropping the earlier edit must not have cut the audit screen off from the editor for good.
    EXPECT_EQ(tela->quantidade(), 4);
}

TEST_F(AuditoriaStub, AReloadAskedDuringAPageLoadRunsOnceThatLoadHasEnded) {
    TFrmAuditoria* tela = prepare(QStringLiteral("ENTRADA"), 1);
    ASSERT_TRUE(tela);
    // A page is on its way: the server takes its time with it.
    stub.onRequest("listarProduto",
                   [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });
    const std::size_t before = listings();
    // Asks for the next page without starting over. With the hook in place it stays unanswered for
    // 300 ms, which leaves time for a save to fall into that load.
    screen->ListarProduto(false);
    ASSERT_TRUE(screen->carregando());
    // Waits until the stub has recorded the request. The stub picks the hook under the same lock,
    // so removing the hook further down does not shorten this delay, only that of later pages.
    ASSERT_TRUE(waitFor([&] { return listings() == before + 1; }));
    save();
    EXPECT_FALSE(tela->isVisible());
    ASSERT_EQ(stub.requests("AlterarQtde").size(), 1u);

    stub.onRequest("listarProduto", nullptr);
    // More than one listing after the starting point means that the reload has begun; waiting for
    // idle alone could end between the two loads.
    ASSERT_TRUE(waitFor([&] { return listings() > before + 1; }));
    ASSERT_TRUE(waitIdle());
    // The page on its way (page 3, after the empty page 2 that ended the paging of this
    // three-row list), then page 1 again and page 2; the reload was not dropped, and it ran
    // once.
    EXPECT_EQ(pagesFrom(before), (std::vector<std::string>{"3", "1", "2"}));
    EXPECT_EQ(screen->model()->count(), 3);
    // Gives a surplus reload time to show up before the same list of pages is checked again.
    settle();
    EXPECT_EQ(pagesFrom(before), (std::vector<std::string>{"3", "1", "2"}));
}

TEST_F(AuditoriaStub, TheScreenIsPaintedWithItsBarPricesAndCaptions) {
    TFrmAuditoria* tela = tapRow(0);
    ASSERT_TRUE(tela);
    // A fixed size keeps the pixel counts below comparable from one machine to another.
    tela->resize(360, 640);
    settle();
    const QImage shot = tela->grab().toImage();
    // Set TALLYRA_SCREENSHOT_DIR to keep the picture for a look.
    const QByteArray folder = qgetenv("TALLYRA_SCREENSHOT_DIR");
    if (!folder.isEmpty())
        shot.save(QString::fromLocal8Bit(folder) + QStringLiteral("/auditoria.png"));

    // Translates a widget's place into the screen's coordinates, which are those of the grabbed
    // picture, also for widgets nested in other containers.
    const auto areaOf = [tela](QWidget* widget) {
        return QRect(widget->mapTo(tela, QPoint(0, 0)), widget->size());
    };
    EXPECT_EQ(tela->Rectangle3->height(), 48);
    EXPECT_EQ(tela->rect_qtd->height(), 65);
    // The bar is 48 high and 360 wide, 17280 pixels in all; asking for more than 9600 of its
    // colour leaves room for the title and the icons on it.
    EXPECT_GT(pixelsNear(shot, areaOf(tela->Rectangle3), 0xFF4D7EC3), 48 * 200);
    // Text is checked with low minimums instead of exact counts, because the shapes of the letters
    // depend on the fonts installed.
    EXPECT_GT(pixelsNear(shot, areaOf(tela->lbl_titulo), 0xFFFFFFFF, 40), 20);
    EXPECT_GT(pixelsNear(shot, areaOf(tela->lblPreco), 0xFF5FB410, 40), 10);
    EXPECT_GT(pixelsNear(shot, areaOf(tela->lblPrecoCusto), 0xFF5FB410, 40), 10);
    EXPECT_GT(pixelsNear(shot, areaOf(tela->lbl_produto), 0xFF4D7EC3, 40), 10);
    EXPECT_EQ(tela->Label1->text(), QStringLiteral("Estoque Atual"));
    EXPECT_EQ(tela->Label4->text(), QStringLiteral("Qtde"));
    EXPECT_EQ(tela->Label6->text(), QStringLiteral("Preço de Venda"));
    EXPECT_EQ(tela->Label2->text(), QStringLiteral("Preço de Custo"));
    // The two buttons differ in the sign of their Tag, minus one and plus one.
    EXPECT_EQ(tela->img_menos->property("Tag").toInt(), -1);
    EXPECT_EQ(tela->img_mais->property("Tag").toInt(), 1);

    // The keypad editor over it.
    principal->EditarCampo(QStringLiteral("VALOR"), tela->lblPreco->text(),
                           QStringLiteral("Valor do Item"),
                           TOpcoesEdicao{QString(), QStringLiteral("S"), 10, tela});
    // The window must be exposed before it is resized and grabbed, or the picture could be taken
    // before the first layout.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor()));
    editor().resize(360, 640);
    settle();
    if (!folder.isEmpty())
        editor().grab().toImage().save(QString::fromLocal8Bit(folder) +
                                       QStringLiteral("/teclado.png"));
    // Leaves the editor by its Back handler, so the price on the audit screen is not saved again.
    editor().imgVoltarClick();
}
