// The stock count screen end to end: reached from the search screen's menu as the app wires
// it, driven with the keys a keyboard-wedge scanner types, against a real ServerTallyra over a
// real Firebird database on loopback.
#include "collector/audit/FrmAuditoria.h"
#include "collector/camera/FrmCamera.h"
#include "collector/contagem/DadosContagem.h"
#include "collector/contagem/FrmContagem.h"
#include "collector/contagem/TLinhaLeitura.h"
#include "collector/contagem/TSomContagem.h"
#include "collector/data/BackgroundCall.h"
#include "collector/data/NumberText.h"
#include "collector/editor/FrmEditar.h"
#include "collector/overlays/TActionSheet.h"
#include "collector/search/TProdutoDelegate.h"
#include "collector/search/TProdutoListModel.h"
#include "collector/search/TProdutoListView.h"
#include "collector/widgets/TTapImage.h"
#include "collector/widgets/TapLabel.h"
#include "tests/collector/audit/AuditFixture.h"
#include "tests/collector/data/ServerProcess.h"
#include "tests/collector/support/BarcodePicture.h"
#include "tests/collector/support/MessageBoxes.h"
#include "tests/collector/support/TestVideoSource.h"
#include "tests/collector/support/WaitFor.h"

#include <httplib.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <ostream>

#include <QCheckBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QUuid>

using namespace tallyra::collector;
using namespace tallyra::testing;

// Texts in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

// The argument of the one ServerProcess the tests share. The catalogue it gives must hold, under
// the term ALFA, at least two rows with a barcode and one without, or SetUp stops the test; the
// picker's test also needs a product with two barcodes there.
constexpr int kProducts = 40;

// One server process serves the whole suite, while the session, the screens and the three sample
// products belong to a single test. SetUp signs the module in as the handheld's user and leaves
// the search screen open and idle. A test then calls abrirSessao, next abrirContagem, and types
// its reads with ler. Requests of the manager and of bia go past the module over their own HTTP
// client, so they reach the server even while a test points the module elsewhere.
class ContagemServer : public AuditFixture {
public:
    // Runs once before the first test of the suite, so the process and its database are started a
    // single time. What a test leaves on the server is therefore met by the next one.
    static void SetUpTestSuite() { server = std::make_unique<ServerProcess>(kProducts); }
    static void TearDownTestSuite() { server.reset(); }

    // A fatal failure here keeps the test's body from running, but TearDown still runs. The screen
    // is opened after connectTo, so it talks to the real server from its first request.
    void SetUp() override {
        AuditFixture::SetUp();
        ASSERT_TRUE(server->ready()) << server->failure().toStdString();
        connectTo(server->baseUrl(), QString::fromLatin1(ServerProcess::userName),
                  QString::fromLatin1(ServerProcess::password));
        openScreen();
        ASSERT_TRUE(waitIdle());
        // Products with and without a barcode, as the listing gives them.
        for (int pagina = 1; pagina < 10 && (!comBarras || !semBarras); ++pagina) {
            // Asked straight from the module and not through the screen, so the sample products
            // are found without changing what the list shows.
            const PaginaProdutos page =
                module->ListarProduto(0, QString(), QStringLiteral("ALFA"), pagina);
            ASSERT_TRUE(page.ok) << page.erro.toStdString();
            for (const Produto& p : page.produtos) {
                // The first row of each kind is kept and later ones are passed over. With rows
                // holding barcode A, none, B and C, comBarras is A, semBarras the second row,
                // outroComBarras B, and C is ignored.
                if (p.codBarra.isEmpty() && !semBarras)
                    semBarras = p;
                else if (!p.codBarra.isEmpty() && !comBarras)
                    comBarras = p;
                else if (!p.codBarra.isEmpty() && !outroComBarras)
                    outroComBarras = p;
            }
        }
        // The tests dereference these optionals without asking again, so a catalogue that lacks
        // one of them has to stop here.
        ASSERT_TRUE(comBarras && outroComBarras && semBarras);
    }

    // The session is cancelled on the server before the base fixture is taken down. Left open, it
    // would break the next test that expects no open count, such as the menu's. A test that
    // cancels its own session resets sessao, so nothing is cancelled twice.
    void TearDown() override {
        if (sessao)
            manager("contagemCancelar", {{"ID", std::to_string(*sessao)}});
        AuditFixture::TearDown();
    }

    // A request of the manager, or of another handheld user; the body of a 200 reply.
    static std::string post(const char* user, const char* password, const std::string& event,
                            const httplib::Params& fields) {
        // A client of its own for each request, aimed at the server's port on loopback. Neither
        // the module's credentials nor its base URL play a part.
        httplib::Client c("127.0.0.1", server->baseUrl().port());
        c.set_read_timeout(60);
        c.set_basic_auth(user, password);
        auto res = c.Post("/" + event, fields);
        // A status other than 200, or no reply, marks the test as failed but does not end it. The
        // event, the status and the body go into the message.
        EXPECT_TRUE(res && res->status == 200)
            << event << ": " << (res ? std::to_string(res->status) + " " + res->body : "no reply");
        // Without a reply the caller gets an empty string; after a refusal it gets the refusal's
        // text, which abrirSessao then finds to be no object with an ID.
        return res ? res->body : std::string();
    }
    static std::string manager(const std::string& event, const httplib::Params& fields) {
        return post(ServerProcess::managerName, ServerProcess::managerPassword, event, fields);
    }
    // Books one unit as the second user, whom the screen's texts call bia. Each call makes a new
    // ID_OPERACAO, so two calls are two operations. It needs an open session, and has to come
    // before the handheld's own read if that read is to report an earlier count.
    static void biaCounts(const QString& barcode, const char* local) {
        post(ServerProcess::otherUserName, ServerProcess::otherPassword, "RegistrarContagem",
             {{"CODBARRA", barcode.toStdString()},
              {"QTDE", "1"},
              {"LOCAL", local},
              {"ID_OPERACAO", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()}});
    }

    // Opens a count as the manager and keeps its ID for TearDown. It comes before abrirContagem,
    // because the menu is on show only while a count is open. The ASSERT leaves just this helper:
    // on a failure the test goes on with sessao empty.
    void abrirSessao(bool cega) {
        const std::string reply =
            manager("contagemAbrir",
                    {{"NOME", cega ? "Balanço cego" : "Balanço"}, {"CEGA", cega ? "1" : "0"}});
        const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(reply)).object();
        ASSERT_TRUE(json.contains(QStringLiteral("ID"))) << reply;
        sessao = json.value(QStringLiteral("ID")).toInteger();
    }

    // Opens the count through the search screen's menu, as the user does.
    TFrmContagem* abrirContagem() {
        // Asks for the open count at once instead of waiting for a new search to do it. The menu's
        // image appears when the answer is in, hence the wait before the click.
        screen->VerificarContagem();
        EXPECT_TRUE(waitFor([this] { return screen->imgMenu->isVisible(); }));
        QTest::mouseClick(screen->imgMenu, Qt::LeftButton);
        settle();
        // The menu's entry is found by its exact text among the labels of the screen. The
        // visibility check passes over a label with that text that is not on show.
        QLabel* item = nullptr;
        for (QLabel* label : screen->findChildren<QLabel*>())
            if (label->text() == u"Contagem de estoque" && label->isVisible())
                item = label;
        // A function that returns a value cannot use ASSERT, so the helper records the failure and
        // returns nullptr. That is why its callers check the result with ASSERT_NE before they use
        // it.
        EXPECT_NE(item, nullptr);
        if (!item)
            return nullptr;
        QTest::mouseClick(item, Qt::LeftButton);
        settle();
        TFrmContagem* tela = ligacoes->contagem();
        EXPECT_NE(tela, nullptr);
        if (!tela)
            return nullptr;
        EXPECT_TRUE(QTest::qWaitForWindowActive(tela));
        // Calls started while the screen opened are finished before the first key is typed, so
        // their answers do not mix with the replies a test waits for.
        EXPECT_TRUE(BackgroundCall::waitAll(std::chrono::seconds(30)));
        // A loaded machine may take long to answer: that is no missing network.
        tela->setEsperaPorResposta(std::chrono::seconds(30));
        return tela;
    }

    // Types a read into the code field as a scanner does (the characters, then Enter) and
    // waits for its reply.
    bool ler(TFrmContagem* tela, const QString& codigo) {
        // The spy is set up before the keys, otherwise a quick reply could be missed. The signal's
        // first argument tells whether the read was counted; a refused read and one kept for later
        // both give false. The keys are sent to edtCodigo itself, so a true result says nothing
        // about the focus: pronto checks that.
        QSignalSpy respondida(tela, &TFrmContagem::leituraRespondida);
        QTest::keyClicks(tela->edtCodigo, codigo);
        QTest::keyClick(tela->edtCodigo, Qt::Key_Return);
        EXPECT_TRUE(waitFor([&] { return !respondida.isEmpty(); }));
        // Without a signal the wait has already failed the test; the check on the empty spy keeps
        // last() from reading a list with no elements.
        return !respondida.isEmpty() && respondida.last().at(0).toBool();
    }

    // What the next scan needs: the focus in the code field, so the keys land there, no leftover
    // characters to be joined to the new code, and no read still waiting for its answer.
    static bool pronto(TFrmContagem* tela) {
        return tela->edtCodigo->hasFocus() && tela->edtCodigo->text().isEmpty() &&
               tela->pendentes() == 0;
    }

    static std::unique_ptr<ServerProcess> server;
    // The count this test opened and still has to cancel; empty when there is none.
    std::optional<qint64> sessao;
    // The product most reads use. Its totals start from nothing in each test, because each opens a
    // session of its own.
    std::optional<Produto> comBarras;
    std::optional<Produto> outroComBarras;
    // Has no barcode to scan, so it can be counted only by its code or through the picker.
    std::optional<Produto> semBarras;
};

std::unique_ptr<ServerProcess> ContagemServer::server;

TEST_F(ContagemServer, TheMenuOffersTheCountOnlyWhileOneIsOpen) {
    screen->VerificarContagem();
    // The answer has to be in before the menu is looked for. Checked earlier, a missing menu would
    // prove nothing, as it is also missing before the first answer.
    ASSERT_TRUE(BackgroundCall::waitAll(std::chrono::seconds(30)));
    settle();
    EXPECT_FALSE(screen->imgMenu->isVisible());
    EXPECT_FALSE(screen->contagem().aberta);

    abrirSessao(false);
    // A new search asks again once the last answer is older than the interval.
    screen->setIntervaloContagem(std::chrono::milliseconds(0));
    search(QString());
    ASSERT_TRUE(waitFor([this] { return screen->imgMenu->isVisible(); }));
    EXPECT_EQ(screen->contagem().nome, QStringLiteral("Balanço"));
    TFrmContagem* tela = abrirContagem();
    ASSERT_NE(tela, nullptr);
    EXPECT_EQ(tela->lblSessao->text(), QStringLiteral("Balanço"));
    EXPECT_TRUE(tela->edtCodigo->hasFocus());

    // Back goes to the search screen; once the count is cancelled the menu goes too.
    QTest::mouseClick(tela->imgVoltar, Qt::LeftButton);
    settle();
    EXPECT_FALSE(tela->isVisible());
    EXPECT_TRUE(screen->isVisible());
    manager("contagemCancelar", {{"ID", std::to_string(*sessao)}});
    // Already cancelled above, so TearDown must not cancel it again.
    sessao.reset();
    // The interval is still zero, so loading the list again also asks for the count, and the
    // answer that none is open takes the menu away.
    screen->recarregar();
    ASSERT_TRUE(waitFor([this] { return !screen->imgMenu->isVisible(); }));
    EXPECT_EQ(screen->menu(), nullptr);
}

TEST_F(ContagemServer, AScanShowsTheProductAndEveryonesCountAndTheFieldIsReadyAgain) {
    abrirSessao(false);
    TFrmContagem* tela = abrirContagem();
    ASSERT_NE(tela, nullptr);

    struct Leitura {
        QString codigo;
        QString contado;
    };
    // Four ways to name one product: the barcode twice, then its code after a # as a bare number
    // and as productCodeText writes it. All add to the same total, so it climbs from 1 to 4.
    const Leitura leituras[] = {
        {comBarras->codBarra, "Contado: 1 (coletor 1)"},
        {comBarras->codBarra, "Contado: 2 (coletor 2)"},
        {QStringLiteral("#") + QString::number(comBarras->codigo), "Contado: 3 (coletor 3)"},
        {QStringLiteral("#") + productCodeText(comBarras->codigo), "Contado: 4 (coletor 4)"},
    };
    for (const Leitura& l : leituras) {
        ASSERT_TRUE(ler(tela, l.codigo)) << tela->lblErro->text().toStdString();
        EXPECT_EQ(tela->lblProduto->text(), productCodeText(comBarras->codigo) +
                                                QStringLiteral(" · ") + comBarras->descricao);
        EXPECT_EQ(tela->lblContado->text(), l.contado);
        EXPECT_TRUE(tela->lblContado->isVisible());
        EXPECT_FALSE(tela->lblErro->isVisible());
        EXPECT_FALSE(tela->lblJaContado->isVisible());
        EXPECT_TRUE(pronto(tela));
    }
    // One success sound for each of the four reads, and no error sound between them.
    EXPECT_EQ(tela->som().sucessos(), 4);
    EXPECT_EQ(tela->som().erros(), 0);
    // The latest entries, newest first, as this handheld made them.
    ASSERT_EQ(tela->linhas().size(), 4);
    EXPECT_EQ(tela->linhas().front()->leitura().descricao, comBarras->descricao);
    // Asks the server itself, so the rows on the screen are compared with what was really booked.
    // Both lists run from newest to oldest, so equal positions must hold the same operation id.
    const PaginaContagem servidor = DadosContagem(*module).listarContagem(1);
    ASSERT_TRUE(servidor.ok) << servidor.erro.toStdString();
    ASSERT_EQ(servidor.leituras.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(servidor.leituras[i].idOperacao, tela->linhas()[i]->leitura().idOperacao);
}

TEST_F(ContagemServer, AProductCountedByAnotherHandheldShowsWhoAndWhereOnALine) {
    abrirSessao(false);
    // Booked before the handheld's read, so the reply to that read can name bia and her place.
    biaCounts(comBarras->codBarra, "Corredor 3");
    TFrmContagem* tela = abrirContagem();
    ASSERT_NE(tela, nullptr);
    ASSERT_TRUE(ler(tela, comBarras->codBarra));
    EXPECT_EQ(tela->lblJaContado->text(),
              QStringLiteral("Já contado por bia em Corredor 3: esta contagem será somada"));
    EXPECT_TRUE(tela->lblJaContado->isVisible());
    // The total of 2 is bia's 1 and this handheld's 1: both counts are added, and neither replaces
    // the other.
    EXPECT_EQ(tela->lblContado->text(), QStringLiteral("Contado: 2 (bia 1, coletor 1)"));
    // A line, not a dialog.
    EXPECT_TRUE(QApplication::activeModalWidget() == nullptr);
    EXPECT_TRUE(pronto(tela));
    // The next product, which nobody else counted, has no such line.
    ASSERT_TRUE(ler(tela, outroComBarras->codBarra));
    // The line was on show for the product before, so this read has to hide it and not merely
    // leave it alone.
    EXPECT_FALSE(tela->lblJaContado->isVisible());
}

TEST_F(ContagemServer, ReadsThatCountNothingShowARedLineAndTheErrorSound) {
    abrirSessao(false);
    TFrmContagem* tela = abrirContagem();
    ASSERT_NE(tela, nullptr);
    struct Case {
        QString lido;
        QString linha;
    };
    // The first two are well formed and go to the server, which does not know them. #99999 comes
    // back as 099999, filled up to six digits. #12a has a letter after the #, so it is turned down
    // on the handheld and never becomes an entry.
    const Case cases[] = {
        {QStringLiteral("7899999999999"),
         QStringLiteral("Código de barras 7899999999999 não encontrado.")},
        {QStringLiteral("#99999"), QStringLiteral("Código 099999 não encontrado.")},
        {QStringLiteral("#12a"), QStringLiteral("Código inválido: #12a")},
    };
    int erros = 0;
    for (const Case& c : cases) {
        EXPECT_FALSE(ler(tela, c.lido));
        EXPECT_EQ(tela->lblErro->text(), c.linha);
        EXPECT_TRUE(tela->lblErro->isVisible());
        EXPECT_FALSE(tela->lblProduto->isVisible());
        EXPECT_FALSE(tela->lblContado->isVisible());
        EXPECT_EQ(tela->som().ultimo(), TSomContagem::Som::Erro);
        // Exactly one more error sound for each bad read: 1, 2, then 3.
        EXPECT_EQ(tela->som().erros(), ++erros);
        EXPECT_TRUE(pronto(tela));
    }
    // The reads the server refused are listed as refused; the one that was no code is not.
    ASSERT_EQ(tela->linhas().size(), 2);
    for (TLinhaLeitura* linha : tela->linhas())
        EXPECT_TRUE(linha->recusada());
    // A good read afterwards clears the red line.
    ASSERT_TRUE(ler(tela, comBarras->codBarra));
    EXPECT_FALSE(tela->lblErro->isVisible());
    EXPECT_EQ(tela->som().ultimo(), TSomContagem::Som::Sucesso);
}

TEST_F(ContagemServer, AReadWithoutAnAnswerIsKeptAndCountedOnceTheServerIsBack) {
    abrirSessao(false);
    TFrmContagem* tela = abrirContagem();
    ASSERT_NE(tela, nullptr);
    // A port nobody listens on: the server is out of reach.
    module->setBaseUrl(QUrl(QStringLiteral("http://127.0.0.1:1")));
    // The signal also comes when the server cannot be reached, with false, so ler returns instead
    // of running into its timeout.
    EXPECT_FALSE(ler(tela, comBarras->codBarra));
    // The notice is written on the label otherwise used for earlier counts. Its start, the barcode
    // and the quantity 1, and its end are checked; what stands between them is left open.
    EXPECT_TRUE(tela->lblJaContado->text().startsWith(comBarras->codBarra + QStringLiteral(" · 1")))
        << tela->lblJaContado->text().toStdString();
    EXPECT_TRUE(tela->lblJaContado->text().endsWith(QStringLiteral(" — sem rede, será enviada")))
        << tela->lblJaContado->text().toStdString();
    // Being out of reach is no refusal, so the red line stays hidden and the row waits instead of
    // being marked as refused.
    EXPECT_FALSE(tela->lblErro->isVisible());
    ASSERT_EQ(tela->linhas().size(), 1);
    EXPECT_TRUE(tela->linhas().front()->aguardando());
    // The address is put back before the queue is told to send, or the kept read would go to the
    // dead port once more.
    module->setBaseUrl(server->baseUrl());
    // Back in reach, the kept read goes, and the next counts on from it.
    fila().enviarAgora();
    ASSERT_TRUE(waitFor([&] { return tela->pendentes() == 0; }));
    // The row made while offline is the one that changes state; the answer does not add a second
    // row.
    EXPECT_FALSE(tela->linhas().front()->aguardando());
    ASSERT_TRUE(ler(tela, comBarras->codBarra));
    // The kept read and this one make 2. A total of 1 would mean the kept read was lost, and 3
    // that it was booked twice.
    EXPECT_EQ(tela->lblContado->text(), QStringLiteral("Contado: 2 (coletor 2)"));
}

TEST_F(ContagemServer, ABlindCountShowsOnlyWhatThisHandheldCounted) {
    abrirSessao(true);
    biaCounts(comBarras->codBarra, "Corredor 3");
    TFrmContagem* tela = abrirContagem();
    ASSERT_NE(tela, nullptr);
    EXPECT_EQ(tela->lblSessao->text(), QStringLiteral("Balanço cego · cega"));
    ASSERT_TRUE(ler(tela, comBarras->codBarra));
    ASSERT_TRUE(ler(tela, comBarras->codBarra));
    EXPECT_FALSE(tela->lblContado->isVisible());
    // Hiding the label is not enough: its text must not hold the total either.
    EXPECT_FALSE(tela->lblContado->text().contains(QStringLiteral("Contado")));
    // Three units are booked by now, one by bia and two here. The 2 shows that her unit is left
    // out of this figure.
    EXPECT_EQ(tela->lblMeu->text(), QStringLiteral("Sua contagem: 2"));
    EXPECT_TRUE(tela->lblMeu->isVisible());
    // Who counted before is still told, without quantities.
    EXPECT_EQ(tela->lblJaContado->text(),
              QStringLiteral("Já contado por bia em Corredor 3: esta contagem será somada"));
}

// While a blind count is open a person who does not manage it sees no stock figure on the
// handheld (the search list, the count's picker, the audit screen) and still books; a manager
// sees them.
TEST_F(ContagemServer, ABlindCountShowsNoStockFigureToACounterButToAManager) {
    abrirSessao(true);
    screen->VerificarContagem();
    // Waits for both flags, since the search list depends on the answer and not on the session
    // merely being open on the server.
    ASSERT_TRUE(waitFor([this] { return screen->contagem().aberta && screen->contagem().cega; }));
    EXPECT_FALSE(screen->contagem().gerente);
    settle();
    // The stock's box of each row on show, as painted: text pixels there or none.
    auto estoquePintado = [this] {
        // One picture of the list serves all the rows checked.
        const QImage lista = paintedList();
        int pixels = 0;
        for (int row = 0; row < std::min(5, screen->model()->count()); ++row) {
            const QRect linha = screen->lv_produto->visualRect(screen->model()->index(row));
            // The box follows the place where the delegate paints the stock. For a row whose top
            // is at 100 it covers the heights 146 to 165. If the row's layout changes, this has to
            // change with it.
            const QRect caixa(linha.left() + TProdutoDelegate::contentInset + 1, linha.top() + 46,
                              135, 20);
            // Both text colours of the delegate are looked for, so a figure painted in either one
            // is noticed.
            pixels += pixelsNear(lista, caixa, TProdutoDelegate::corPadrao, 60) +
                      pixelsNear(lista, caixa, TProdutoDelegate::corNegativo, 60);
        }
        return pixels;
    };
    EXPECT_EQ(estoquePintado(), 0);

    // The count's picker is the same list, without the stock.
    TFrmContagem* tela = abrirContagem();
    ASSERT_NE(tela, nullptr);
    QTest::mouseClick(tela->imgPesquisar, Qt::LeftButton);
    settle();
    // The title shows that the search screen is in picking mode, so the next check looks at the
    // picker and not at the plain list.
    ASSERT_EQ(screen->lblTitulo->text(), QStringLiteral("Escolha o produto"));
    EXPECT_EQ(estoquePintado(), 0);
    screen->close(); // back to the count, nothing picked
    settle();
    tela->close();
    settle();

    // The audit screen says no stock either; the booking still goes.
    TFrmAuditoria* auditoria = tapRow(0);
    ASSERT_NE(auditoria, nullptr);
    // The label may say something, but no digit may be in it.
    EXPECT_FALSE(
        auditoria->lblEstoque->text().contains(QRegularExpression(QStringLiteral("[0-9]"))))
        << auditoria->lblEstoque->text().toStdString();
    const Produto antes = screen->model()->produto(0);
    QTest::mouseClick(auditoria->img_salvar, Qt::LeftButton);
    // The message comes with the server's answer to the booking, so this shows that a counter can
    // still save without seeing the stock.
    ASSERT_TRUE(waitFor([this] { return !openMessages(screen).isEmpty(); }));
    EXPECT_EQ(openMessages(screen), QStringList{QStringLiteral("Produto Atualizado!")});
    // Taken away before going on, so that no message box stands in front of the screens used
    // below.
    dismissMessages(screen);
    ASSERT_TRUE(waitIdle());

    // A manager sees the figures.
    module->setCredentials(QString::fromLatin1(ServerProcess::managerName),
                           QString::fromLatin1(ServerProcess::managerPassword));
    // New credentials alone do not change the answer already held. The count is asked for again,
    // and the reply then has gerente set.
    screen->VerificarContagem();
    ASSERT_TRUE(waitFor([this] { return screen->contagem().gerente; }));
    settle();
    // Also proves the box above: with the figures allowed, text is found in it, so the zeros
    // before mean that nothing was painted and not that the wrong spot was searched.
    EXPECT_GT(estoquePintado(), 0);
    auditoria = tapRow(0);
    ASSERT_NE(auditoria, nullptr);
    EXPECT_TRUE(
        auditoria->lblEstoque->text().contains(QRegularExpression(QStringLiteral("[0-9]"))));
    auditoria->close();
}

// A product with several barcodes is listed once per barcode in the search, and once in the
// count's picker.
TEST_F(ContagemServer, TheCountsPickerListsAProductWithSeveralBarcodesOnce) {
    std::optional<Produto> varios;
    // Rows seen so far for each product code. It lives outside the page loop, so a product whose
    // rows fall on two pages is still found.
    std::map<qint32, int> linhas;
    for (int pagina = 1; pagina < 10 && !varios; ++pagina) {
        const PaginaProdutos page =
            module->ListarProduto(0, QString(), QStringLiteral("ALFA"), pagina);
        ASSERT_TRUE(page.ok);
        // For rows with the codes 7, 8 and 8 the counters go 1, 1 and 2, and the second row of 8
        // becomes varios.
        for (const Produto& p : page.produtos)
            if (++linhas[p.codigo] == 2)
                varios = p;
        if (page.produtos.empty())
            break;
    }
    ASSERT_TRUE(varios) << "the catalogue has no product with two barcodes";
    auto linhasDe = [this](qint32 codigo) {
        int n = 0;
        // The comparison is added as 0 or 1, so n ends as the number of rows with this code.
        for (int i = 0; i < screen->model()->count(); ++i)
            n += screen->model()->produto(i).codigo == codigo;
        return n;
    };
    const QString termo = varios->descricao.left(13);
    search(termo);
    ASSERT_TRUE(waitIdle());
    // The plain search has to show the repeated rows first, or finding one row in the picker would
    // prove nothing.
    EXPECT_GE(linhasDe(varios->codigo), 2);

    abrirSessao(false);
    TFrmContagem* tela = abrirContagem();
    ASSERT_NE(tela, nullptr);
    QTest::mouseClick(tela->imgPesquisar, Qt::LeftButton);
    settle();
    // Checked twice: right after the picker opens, before the test searches for anything, and
    // again after a new search, as the rows must be merged in both.
    EXPECT_EQ(linhasDe(varios->codigo), 1);
    search(termo);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(linhasDe(varios->codigo), 1);
    screen->close();
    settle();
}

TEST_F(ContagemServer, UndoTakesTheEntryOutOfTheTotals) {
    abrirSessao(false);
    TFrmContagem* tela = abrirContagem();
    ASSERT_NE(tela, nullptr);
    ASSERT_TRUE(ler(tela, comBarras->codBarra));
    ASSERT_TRUE(ler(tela, comBarras->codBarra));
    ASSERT_EQ(tela->lblContado->text(), QStringLiteral("Contado: 2 (coletor 2)"));

    // The newest entry stands first, so this is the second of the two reads.
    TLinhaLeitura* ultima = tela->linhas().front();
    // Copied now, to find the same operation in the server's list afterwards.
    const QString id = ultima->leitura().idOperacao;
    QSignalSpy respondido(tela, &TFrmContagem::desfazerRespondido);
    QTest::mouseClick(ultima->btnDesfazer, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !respondido.isEmpty(); }));
    EXPECT_TRUE(respondido.last().at(0).toBool());
    EXPECT_TRUE(ultima->leitura().desfeita);
    EXPECT_FALSE(ultima->btnDesfazer->isVisible());
    // Only one of the two units is taken back, and the total on show changes without another read.
    EXPECT_EQ(tela->lblContado->text(), QStringLiteral("Contado: 1 (coletor 1)"));
    EXPECT_TRUE(tela->edtCodigo->hasFocus());

    const PaginaContagem servidor = DadosContagem(*module).listarContagem(1);
    ASSERT_TRUE(servidor.ok);
    // The undone entry is not deleted: the server still lists two, the newer one marked as undone.
    ASSERT_EQ(servidor.leituras.size(), 2u);
    EXPECT_EQ(servidor.leituras[0].idOperacao, id);
    EXPECT_TRUE(servidor.leituras[0].desfeita);
    EXPECT_FALSE(servidor.leituras[1].desfeita);
    // The next read counts on from there.
    ASSERT_TRUE(ler(tela, comBarras->codBarra));
    // One entry that stands plus this read makes 2; with the undone one still counted it would be
    // 3.
    EXPECT_EQ(tela->lblContado->text(), QStringLiteral("Contado: 2 (coletor 2)"));
}

TEST_F(ContagemServer, ATypedQuantityCountsOnceAndSomarUmCountsOneByOne) {
    abrirSessao(false);
    TFrmContagem* tela = abrirContagem();
    ASSERT_NE(tela, nullptr);
    // With the box ticked the quantity cannot be changed, so it is unticked before the editor is
    // used.
    tela->chkSomarUm->setChecked(false);

    // Typed in the field editor: counted with the next read, then 1 again.
    editField(tela->lblQtde, QStringLiteral("12,5"));
    EXPECT_EQ(tela->lblQtde->text(), QStringLiteral("12,5"));
    ASSERT_TRUE(QTest::qWaitForWindowActive(tela));
    EXPECT_TRUE(tela->edtCodigo->hasFocus());
    ASSERT_TRUE(ler(tela, comBarras->codBarra));
    EXPECT_EQ(tela->lblContado->text(), QStringLiteral("Contado: 12,5 (coletor 12,5)"));
    // The typed quantity holds for one read. Were it kept, the next scan would add 12,5 again and
    // give 25 instead of 13,5.
    EXPECT_EQ(tela->lblQtde->text(), QStringLiteral("1"));
    ASSERT_TRUE(ler(tela, comBarras->codBarra));
    EXPECT_EQ(tela->lblContado->text(), QStringLiteral("Contado: 13,5 (coletor 13,5)"));

    // Unit by unit: every read is 1, the quantity cannot be changed, the focus stays.
    tela->img_mais->click();
    EXPECT_EQ(tela->lblQtde->text(), QStringLiteral("2"));
    QTest::mouseClick(tela->chkSomarUm, Qt::LeftButton);
    EXPECT_TRUE(tela->chkSomarUm->isChecked());
    EXPECT_TRUE(tela->edtCodigo->hasFocus());
    // The 2 set just before is dropped as soon as the box is ticked, so the next read cannot carry
    // it.
    EXPECT_EQ(tela->lblQtde->text(), QStringLiteral("1"));
    EXPECT_FALSE(tela->img_mais->isEnabled());
    EXPECT_FALSE(tela->lblQtde->isEnabled());
    // Goes on from 13,5, with one unit added by each of the two reads.
    for (const char* contado : {"Contado: 14,5 (coletor 14,5)", "Contado: 15,5 (coletor 15,5)"}) {
        ASSERT_TRUE(ler(tela, comBarras->codBarra));
        EXPECT_EQ(tela->lblContado->text(), QString::fromUtf8(contado));
    }
    const PaginaContagem servidor = DadosContagem(*module).listarContagem(1);
    ASSERT_TRUE(servidor.ok);
    std::vector<double> qtdes;
    for (const LeituraContagem& l : servidor.leituras)
        qtdes.push_back(l.qtde);
    // Newest first: three reads of one unit after the typed 12.5, together the 15.5 the screen
    // showed last.
    EXPECT_EQ(qtdes, (std::vector<double>{1, 1, 1, 12.5}));
    tela->chkSomarUm->setChecked(false);
}

TEST_F(ContagemServer, ThePlaceIsChosenOnceAndKeptInTheLocalDatabase) {
    abrirSessao(false);
    TFrmContagem* tela = abrirContagem();
    ASSERT_NE(tela, nullptr);
    // The old text is cleared first, because typed keys would otherwise be added to a place
    // already there. Enter takes the place over and hands the focus back to the code field.
    tela->edtLocal->setFocus();
    tela->edtLocal->clear();
    QTest::keyClicks(tela->edtLocal, QStringLiteral("Corredor 7"));
    QTest::keyClick(tela->edtLocal, Qt::Key_Return);
    EXPECT_EQ(tela->local(), QStringLiteral("Corredor 7"));
    EXPECT_TRUE(tela->edtCodigo->hasFocus());
    ASSERT_TRUE(ler(tela, comBarras->codBarra));
    ASSERT_TRUE(ler(tela, outroComBarras->codBarra));
    const PaginaContagem servidor = DadosContagem(*module).listarContagem(1);
    ASSERT_EQ(servidor.leituras.size(), 2u);
    // Set once, the place must go with both reads and not just with the first.
    for (const LeituraContagem& l : servidor.leituras)
        EXPECT_EQ(l.local, QStringLiteral("Corredor 7"));
    // Another run of the app reads it back.
    TFrmContagem outra(*module, fila());
    // The second screen is never shown and nothing is typed into it, so the place can only come
    // from what the first one stored.
    EXPECT_EQ(outra.local(), QStringLiteral("Corredor 7"));
    EXPECT_EQ(outra.edtLocal->text(), QStringLiteral("Corredor 7"));
}

TEST_F(ContagemServer, AProductWithoutBarcodeIsPickedInTheSearchAndComesBackToTheCount) {
    abrirSessao(false);
    TFrmContagem* tela = abrirContagem();
    ASSERT_NE(tela, nullptr);
    QTest::mouseClick(tela->imgPesquisar, Qt::LeftButton);
    settle();
    EXPECT_FALSE(tela->isVisible());
    EXPECT_TRUE(ligacoes->escolhendoParaContagem());
    EXPECT_EQ(screen->lblTitulo->text(), QStringLiteral("Escolha o produto"));

    // Set up before the tap, because picking a row counts it at once, with no key pressed on the
    // count screen.
    QSignalSpy respondida(tela, &TFrmContagem::leituraRespondida);
    const int row = rowOf(semBarras->codigo);
    // The product must be in the list on show, since tapRow needs a real row.
    ASSERT_GE(row, 0);
    tapRow(row);
    ASSERT_TRUE(waitFor([&] { return !respondida.isEmpty(); }));
    EXPECT_TRUE(respondida.last().at(0).toBool());
    EXPECT_TRUE(tela->isVisible());
    EXPECT_EQ(auditoria(), nullptr); // the tap went to the count, not to the audit screen
    EXPECT_FALSE(ligacoes->escolhendoParaContagem());
    EXPECT_EQ(screen->lblTitulo->text(), QStringLiteral("Consultar Produto "));
    EXPECT_EQ(tela->lblProduto->text(),
              productCodeText(semBarras->codigo) + QStringLiteral(" · ") + semBarras->descricao);
    EXPECT_EQ(tela->lblContado->text(), QStringLiteral("Contado: 1 (coletor 1)"));
    EXPECT_TRUE(tela->edtCodigo->hasFocus());
}

TEST_F(ContagemServer, TheCameraCountsTheBarcodeItReadsAndACancelledScanCountsNothing) {
    abrirSessao(false);
    TFrmContagem* tela = abrirContagem();
    ASSERT_NE(tela, nullptr);
    // The camera screen the app itself uses, with its video replaced by still pictures. The
    // barcode has to be valid as EAN-13 for the picture to be drawn and read.
    TFrmCamera& camera = ligacoes->camera();
    camera.setVideoSource(std::make_unique<TestVideoSource>(
        QList<QImage>{barcodePicture(ZXing::BarcodeFormat::EAN13, comBarras->codBarra)}));
    QSignalSpy respondida(tela, &TFrmContagem::leituraRespondida);
    QTest::mouseClick(tela->imgCamera, Qt::LeftButton);
    EXPECT_TRUE(camera.isVisible());
    ASSERT_TRUE(waitFor([&] { return !respondida.isEmpty(); }));
    EXPECT_TRUE(respondida.last().at(0).toBool());
    EXPECT_FALSE(camera.isVisible());
    EXPECT_EQ(tela->lblContado->text(), QStringLiteral("Contado: 1 (coletor 1)"));
    EXPECT_TRUE(QTest::qWaitForWindowActive(tela));
    EXPECT_TRUE(pronto(tela));
    ASSERT_EQ(tela->linhas().size(), 1);

    // A picture without a barcode gives the reader nothing to find, so the camera stays open until
    // Cancel is pressed.
    camera.setVideoSource(std::make_unique<TestVideoSource>(QList<QImage>{blankPicture()}));
    QTest::mouseClick(tela->imgCamera, Qt::LeftButton);
    ASSERT_TRUE(camera.isVisible());
    QTest::mouseClick(camera.btnCancelar, Qt::LeftButton);
    settle();
    // A read sent by mistake would be finished after this, so the unchanged numbers below do mean
    // that nothing was counted.
    EXPECT_TRUE(BackgroundCall::waitAll(std::chrono::seconds(30)));
    EXPECT_EQ(respondida.size(), 1);
    EXPECT_EQ(tela->linhas().size(), 1);
    EXPECT_TRUE(QTest::qWaitForWindowActive(tela));
    EXPECT_TRUE(pronto(tela));
}

TEST_F(ContagemServer, BackWhilePickingGoesBackToTheCountAndTheSearchStays) {
    abrirSessao(false);
    TFrmContagem* tela = abrirContagem();
    ASSERT_NE(tela, nullptr);
    QTest::mouseClick(tela->imgPesquisar, Qt::LeftButton);
    settle();
    ASSERT_TRUE(ligacoes->escolhendoParaContagem());
    QTest::mouseClick(screen->imgVoltar, Qt::LeftButton);
    settle();
    EXPECT_TRUE(screen); // not closed
    EXPECT_TRUE(screen->isVisible());
    EXPECT_TRUE(tela->isVisible());
    EXPECT_FALSE(ligacoes->escolhendoParaContagem());
    EXPECT_EQ(screen->lblTitulo->text(), QStringLiteral("Consultar Produto "));
    // Leaving the picker without a choice makes no entry, not even a refused one.
    EXPECT_TRUE(tela->linhas().isEmpty());
    // Outside a pick, Back closes the search as before.
    QTest::mouseClick(tela->imgVoltar, Qt::LeftButton);
    QTest::mouseClick(screen->imgVoltar, Qt::LeftButton);
    settle();
    // Closing may hide the screen or delete it. The pointer is asked first, so a deleted screen is
    // not touched.
    EXPECT_TRUE(screen.isNull() || !screen->isVisible());
}

TEST_F(ContagemServer, ScansFasterThanTheRepliesAreCountedInOrderOnce) {
    abrirSessao(false);
    TFrmContagem* tela = abrirContagem();
    ASSERT_NE(tela, nullptr);
    QSignalSpy respondida(tela, &TFrmContagem::leituraRespondida);
    // Three reads typed before the first reply is in.
    for (const QString& codigo :
         {comBarras->codBarra, outroComBarras->codBarra, comBarras->codBarra}) {
        // Typed here and not through ler, which would wait for the reply to each read before the
        // next.
        QTest::keyClicks(tela->edtCodigo, codigo);
        QTest::keyClick(tela->edtCodigo, Qt::Key_Return);
        // Enter empties the field at once and not when the reply comes; otherwise the next barcode
        // would be added to the end of this one.
        EXPECT_TRUE(tela->edtCodigo->text().isEmpty());
    }
    ASSERT_TRUE(waitFor([&] { return respondida.size() == 3; }));
    // The last reply is about the first product, read first and third, so it shows 2; the other
    // product in between is not in that total.
    EXPECT_EQ(tela->lblContado->text(), QStringLiteral("Contado: 2 (coletor 2)"));
    ASSERT_EQ(tela->linhas().size(), 3);
    // Newest first, the middle row is the second read. A queue that changed the order would put
    // another product here.
    EXPECT_EQ(tela->linhas()[1]->leitura().codigo, outroComBarras->codigo);
    EXPECT_TRUE(pronto(tela));
}

} // namespace
