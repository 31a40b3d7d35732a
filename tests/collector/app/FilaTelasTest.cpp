// The queue's screens as the app wires them (search screen with its badge and menu, audit
// screen, Pendências, the price question, Trocar usuário, leaving with changes waiting), with
// the real service behind a stand-in network that can be cut.
#include "collector/app/FrmConexao.h"
#include "collector/app/Inicializacao.h"
#include "collector/app/Ligacoes.h"
#include "collector/app/LigacoesFila.h"
#include "collector/app/Principal.h"
#include "collector/audit/FrmAuditoria.h"
#include "collector/contagem/FrmContagem.h"
#include "collector/contagem/TLinhaLeitura.h"
#include "collector/data/BackgroundCall.h"
#include "collector/data/FilaAlteracoes.h"
#include "collector/data/ProdutoJson.h"
#include "collector/data/UsuariosColetor.h"
#include "collector/overlays/ElementTags.h"
#include "collector/pendencias/FrmPendencias.h"
#include "collector/pendencias/TPendenciasModel.h"
#include "collector/pendencias/TPergunta.h"
#include "collector/search/TProdutoListModel.h"
#include "collector/usuarios/FrmTrocarUsuario.h"
#include "collector/widgets/TapLabel.h"
#include "server/db/Connection.h"
#include "server/db/ConnectionParams.h"
#include "server/db/Query.h"
#include "tests/collector/data/ServerProcess.h"
#include "tests/collector/data/TcpProxy.h"
#include "tests/collector/search/SearchFixture.h"
#include "tests/collector/support/MessageBoxes.h"
#include "tests/collector/support/WaitFor.h"

#include <httplib.h>

#include <memory>

#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace tallyra::collector;
using namespace tallyra::testing;

namespace {

class FilaTelas : public SearchFixture {
public:
    static void SetUpTestSuite() {
        servidor = std::make_unique<ServerProcess>(
            30, QByteArray("[Usuarios]\nana=%HASH%\ndora=%HASH%\n[Gerentes]\nchefe=%HASH%\n"));
    }
    static void TearDownTestSuite() { servidor.reset(); }

    void SetUp() override {
        ASSERT_TRUE(servidor->ready()) << servidor->failure().toStdString();
        // A Brazilian handheld: prices typed and shown with the decimal comma.
        QLocale::setDefault(QLocale(QStringLiteral("pt_BR")));
        SearchFixture::SetUp();
        proxy = std::make_unique<TcpProxy>(static_cast<quint16>(servidor->baseUrl().port()));
        connectTo(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(proxy->porta())),
                  QStringLiteral("coletor"), QString::fromLatin1(ServerProcess::password));
        module->setNumberLocale(QLocale(QStringLiteral("pt_BR")));
        module->setRequestTimeout(std::chrono::seconds(30));
        usuarios = std::make_unique<UsuariosColetor>(*module);
        EnviadorAlteracoes::Ligacoes envio;
        Tdm* dados = module.get();
        UsuariosColetor* pessoas = usuarios.get();
        envio.destino = [dados] {
            return DestinoEnvio{dados->baseUrl(), {}};
        };
        envio.senha = [pessoas](const QString& nome) {
            return pessoas->senha(nome);
        };
        EnviadorAlteracoes::Ajustes ajustes;
        // The stand-in network here refuses or passes, never stalls: a long limit keeps a slow
        // answer on a loaded machine from being taken for a missing network.
        ajustes.tempoLimite = std::chrono::seconds(30);
        ajustes.pausaInicial = std::chrono::milliseconds(200);
        ajustes.pausaMaxima = std::chrono::milliseconds(1600);
        ajustes.locale = QLocale(QStringLiteral("pt_BR"));
        fila = std::make_unique<FilaAlteracoes>(module->databasePath(), envio, ajustes);
        principal = std::make_unique<TFrmPrincipal>();
        ligacoes = std::make_unique<TLigacoes>(*module, *fila, *principal);
        inicio = std::make_unique<TInicializacao>(TOpcoesColetor{}, *module, *ligacoes);
        ligacoesFila = std::make_unique<TLigacoesFila>(*module, *fila, *usuarios);
        ligacoesFila->Ligar(*ligacoes, *inicio);
        fila->iniciar();
        ligacoesFila->SessaoIniciada(QStringLiteral("coletor"),
                                     QString::fromLatin1(ServerProcess::password));
        ligacoes->LigarPesquisa(*openScreen());
        ASSERT_TRUE(waitIdle());
        ASSERT_GT(screen->model()->count(), 5);
    }

    void TearDown() override {
        if (screen) {
            dismissMessages(screen);
            screen->removeEventFilter(ligacoesFila.get());
        }
        // The screens the main form owns go before the data module they were handed.
        principal.reset();
        SearchFixture::TearDown();
        ligacoesFila.reset();
        inicio.reset();
        ligacoes.reset();
        fila.reset();
        usuarios.reset();
        proxy.reset();
        QLocale::setDefault(QLocale::system());
    }

    // Opens the audit screen on the row and saves it with the quantity (and price) given.
    void salvar(int row, double quantidade, const QString& preco = {}) {
        // After a save online the list is read again: the row is there once its page is.
        ASSERT_TRUE(waitFor([&] { return screen->model()->count() > row; }));
        const Produto produto = screen->model()->produto(row);
        ligacoes->AbrirAuditoria(*screen, produto);
        TFrmAuditoria* tela = ligacoes->auditoria();
        ASSERT_TRUE(tela);
        tela->setEsperaPorResposta(std::chrono::seconds(30));
        tela->ClickAlterarTotal(QLocale(QStringLiteral("pt_BR")).toString(quantidade));
        if (!preco.isEmpty())
            tela->ClikAlterarPreco(preco);
        QTest::mouseClick(tela->img_salvar, Qt::LeftButton);
        ASSERT_TRUE(
            waitFor([&] { return !openMessages(screen).isEmpty(); }, std::chrono::seconds(20)));
    }

    Produto noServidor(qint32 codigo) const {
        httplib::Client cliente("127.0.0.1", servidor->baseUrl().port());
        cliente.set_basic_auth("coletor", ServerProcess::password);
        for (int pagina = 1; pagina < 5; ++pagina) {
            auto res = cliente.Post("/listarProduto",
                                    "codigo=0&termo_busca=&camerabarras=ALFA&pagina=" +
                                        std::to_string(pagina),
                                    "application/x-www-form-urlencoded");
            const auto lida = lerPagina(
                QJsonDocument::fromJson(QByteArray::fromStdString(res ? res->body : "")).array());
            for (const Produto& p : lida.produtos)
                if (p.codigo == codigo)
                    return p;
        }
        return {};
    }

    int post(const char* usuario, const std::string& recurso, const std::string& corpo) const {
        httplib::Client cliente("127.0.0.1", servidor->baseUrl().port());
        cliente.set_basic_auth(usuario, ServerProcess::password);
        auto res = cliente.Post("/" + recurso, corpo, "application/x-www-form-urlencoded");
        return res ? res->status : 0;
    }

    std::pair<int, QJsonObject> postar(const char* usuario, const std::string& recurso,
                                       const std::string& corpo) const {
        httplib::Client cliente("127.0.0.1", servidor->baseUrl().port());
        cliente.set_basic_auth(usuario, ServerProcess::password);
        auto res = cliente.Post("/" + recurso, corpo, "application/x-www-form-urlencoded");
        if (!res)
            return {0, {}};
        return {res->status,
                QJsonDocument::fromJson(QByteArray::fromStdString(res->body)).object()};
    }

    // Cancels the count open on the service, if any.
    void encerrarContagem() {
        const QJsonObject aberta = postar("chefe", "contagemAberta", "").second;
        if (aberta.contains(QStringLiteral("ID")))
            postar("chefe", "contagemCancelar",
                   "ID=" + std::to_string(aberta.value(QStringLiteral("ID")).toInteger()));
    }

    // A count of its own for the case (the one open before is cancelled); its id.
    qint64 novaContagem(const QString& nome, bool cega = false) {
        encerrarContagem();
        const QJsonObject aberta = postar("chefe", "contagemAbrir",
                                          "NOME=" + QUrl::toPercentEncoding(nome).toStdString() +
                                              "&CEGA=" + (cega ? "1" : "0"))
                                       .second;
        return aberta.value(QStringLiteral("ID")).toInteger();
    }

    // The count screen on the count the search screen knows open, as its menu opens it.
    TFrmContagem* contarEm(qint64 id) {
        EXPECT_TRUE(
            waitFor([&] { return screen->contagem().aberta && screen->contagem().id == id; },
                    std::chrono::seconds(30)));
        ligacoes->AbrirContagem(*screen, screen->contagem());
        TFrmContagem* contagem = ligacoes->contagem();
        EXPECT_TRUE(contagem);
        if (contagem) {
            contagem->edtLocal->setText(QStringLiteral("Corredor 1"));
            contagem->edtLocalEditado();
        }
        return contagem;
    }

    Produto comBarras() const {
        for (int i = 0; i < screen->model()->count(); ++i)
            if (!screen->model()->produto(i).codBarra.isEmpty())
                return screen->model()->produto(i);
        return {};
    }

    // Taps a choice of the search screen's menu.
    void menu(const QString& codigo) {
        screen->imgMenuClick();
        for (QLabel* item : screen->findChildren<QLabel*>(QStringLiteral("lblItem"))) {
            if (TagString(item) == codigo) {
                QTest::qWait(400); // the panel slides in
                QTest::mouseClick(item, Qt::LeftButton);
                return;
            }
        }
        ADD_FAILURE() << "no menu item " << codigo.toStdString();
    }

    static inline std::unique_ptr<ServerProcess> servidor;
    std::unique_ptr<TcpProxy> proxy;
    std::unique_ptr<UsuariosColetor> usuarios;
    std::unique_ptr<FilaAlteracoes> fila;
    std::unique_ptr<TFrmPrincipal> principal;
    std::unique_ptr<TLigacoes> ligacoes;
    std::unique_ptr<TInicializacao> inicio;
    std::unique_ptr<TLigacoesFila> ligacoesFila;
};

} // namespace

TEST_F(FilaTelas, OnlineASaveFeelsAsBeforeOfflineItIsKeptAndSentWhenTheServerAnswers) {
    const Produto p = screen->model()->produto(0);
    salvar(0, 2);
    EXPECT_EQ(openMessages(screen), QStringList{QStringLiteral("Produto Atualizado!")});
    dismissMessages(screen);
    EXPECT_DOUBLE_EQ(noServidor(p.codigo).qtdAtual, p.qtdAtual + 2);
    EXPECT_FALSE(screen->lblPendencias->isVisible());
    EXPECT_EQ(screen->lblUsuario->text(), QStringLiteral("Usuário: coletor"));
    // The list reads itself again after the save; cut the network only once it has, or that
    // read is the one that finds no server (and says "Sem conexão com o servidor").
    ASSERT_TRUE(waitIdle());

    proxy->setModo(TcpProxy::Modo::Recusar);
    salvar(0, 3);
    EXPECT_EQ(openMessages(screen), QStringList{TFrmAuditoria::kSalvoNoColetor});
    dismissMessages(screen);
    EXPECT_TRUE(fila->semRede());
    // The network is known to be down: the next save answers at once.
    salvar(0, 4);
    EXPECT_EQ(openMessages(screen), QStringList{TFrmAuditoria::kSalvoNoColetor});
    dismissMessages(screen);
    EXPECT_TRUE(screen->lblPendencias->isVisible());
    EXPECT_EQ(screen->lblPendencias->text(), QStringLiteral("2"));
    EXPECT_DOUBLE_EQ(noServidor(p.codigo).qtdAtual, p.qtdAtual + 2);

    // The network is back: a search reaches the server, and what waits goes at once.
    proxy->setModo(TcpProxy::Modo::Passar);
    search(QString());
    ASSERT_TRUE(
        waitFor([&] { return !screen->lblPendencias->isVisible(); }, std::chrono::seconds(20)));
    EXPECT_EQ(fila->quantidade(), 0);
    EXPECT_DOUBLE_EQ(noServidor(p.codigo).qtdAtual, p.qtdAtual + 9);
}

// Changes that waited for the network show in the list's rows when the server takes them,
// without a search or reload: the stock read back, the price asked for.
TEST_F(FilaTelas, ChangesSentLaterShowInTheListWithoutAReload) {
    const Produto p = screen->model()->produto(0);
    proxy->setModo(TcpProxy::Modo::Recusar);
    salvar(0, 3, QStringLiteral("13,50"));
    EXPECT_EQ(openMessages(screen), QStringList{TFrmAuditoria::kSalvoNoColetor});
    dismissMessages(screen);
    EXPECT_DOUBLE_EQ(screen->model()->produto(0).qtdAtual, p.qtdAtual);

    proxy->setModo(TcpProxy::Modo::Passar);
    fila->enviarAgora();
    ASSERT_TRUE(waitFor([&] { return fila->quantidade() == 0; }, std::chrono::seconds(20)));
    EXPECT_TRUE(waitFor([&] {
        const Produto& agora = screen->model()->produto(0);
        return agora.qtdAtual == p.qtdAtual + 3 && agora.precoVenda == 13.5;
    })) << screen->model()->produto(0).qtdAtual
        << " " << screen->model()->produto(0).precoVenda;
    EXPECT_EQ(screen->model()->produto(0).codBarra, p.codBarra);
    EXPECT_DOUBLE_EQ(noServidor(p.codigo).qtdAtual, p.qtdAtual + 3);
}

TEST_F(FilaTelas, ASearchWithoutNetworkSaysSoAndKeepsTheList) {
    const QStringList antes = rowKeys();
    proxy->setModo(TcpProxy::Modo::Recusar);
    search(QStringLiteral("CAFE"));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(openMessages(screen), QStringList{QStringLiteral("Sem conexão com o servidor")});
    EXPECT_EQ(rowKeys(), antes);
}

TEST_F(FilaTelas, PendenciasShowsARefusedChangeWithTheServersTextAndDiscardsItAfterAsking) {
    Alteracao desconhecida;
    desconhecida.tipo = TipoAlteracao::Contagem;
    desconhecida.codBarra = QStringLiteral("0000000000000");
    desconhecida.valor = 1;
    std::vector<Alteracao> uma{desconhecida};
    QString erro;
    // A count open (409 when an earlier case opened it).
    const int aberta = post("chefe", "contagemAbrir", "NOME=Balanço&CEGA=0");
    ASSERT_TRUE(aberta == 200 || aberta == 409) << aberta;
    ASSERT_TRUE(fila->registrar(uma, erro));
    ASSERT_TRUE(waitFor(
        [&] {
            return !fila->alteracoes().empty() &&
                   fila->alteracoes()[0].estado == EstadoAlteracao::Recusada;
        },
        std::chrono::seconds(20)));
    proxy->setModo(TcpProxy::Modo::Recusar);
    salvar(1, 1);
    dismissMessages(screen);
    EXPECT_EQ(screen->lblPendencias->text(), QStringLiteral("2"));

    menu(TLigacoesFila::kOpcaoPendencias);
    TFrmPendencias* pendencias = ligacoesFila->pendencias();
    ASSERT_TRUE(pendencias);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pendencias));
    ASSERT_EQ(pendencias->model()->count(), 2);
    EXPECT_EQ(TPendenciasModel::textoSituacao(pendencias->model()->alteracao(0)),
              QStringLiteral("Recusada: Código de barras 0000000000000 não encontrado."));
    EXPECT_TRUE(TPendenciasModel::textoSituacao(pendencias->model()->alteracao(1))
                    .startsWith(QStringLiteral("Aguardando envio")));
    EXPECT_EQ(pendencias->lblResumo->text(),
              QStringLiteral("1 alteração aguardando envio; 1 recusada"));

    // A pending change is not discarded; a refused one after the person confirms.
    pendencias->linhaTocada(1);
    EXPECT_FALSE(pendencias->pergunta());
    pendencias->linhaTocada(0);
    ASSERT_TRUE(pendencias->pergunta());
    QTest::mouseClick(
        pendencias->pergunta()->findChild<QPushButton*>(QStringLiteral("btnCancelar")),
        Qt::LeftButton);
    EXPECT_EQ(fila->quantidade(), 2);
    settle();
    pendencias->linhaTocada(0);
    ASSERT_TRUE(pendencias->pergunta());
    QTest::mouseClick(
        pendencias->pergunta()->findChild<QPushButton*>(QStringLiteral("btnDescartar")),
        Qt::LeftButton);
    EXPECT_EQ(fila->quantidade(), 1);
    EXPECT_TRUE(waitFor([&] { return pendencias->model()->count() == 1; }));
    EXPECT_EQ(screen->lblPendencias->text(), QStringLiteral("1"));

    proxy->setModo(TcpProxy::Modo::Passar);
    QTest::mouseClick(pendencias->btnEnviarAgora, Qt::LeftButton);
    ASSERT_TRUE(
        waitFor([&] { return pendencias->model()->count() == 0; }, std::chrono::seconds(20)));
    EXPECT_FALSE(screen->lblPendencias->isVisible());
    pendencias->close();
}

TEST_F(FilaTelas, APriceChangedMeanwhileIsAskedAboutAndManterOrDescartarDoWhatTheySay) {
    const Produto manter = screen->model()->produto(2);
    const Produto descartar = screen->model()->produto(3);
    proxy->setModo(TcpProxy::Modo::Recusar);
    salvar(2, 1, QStringLiteral("14,00"));
    dismissMessages(screen);
    salvar(3, 1, QStringLiteral("15,00"));
    dismissMessages(screen);
    ASSERT_EQ(post("chefe", "AlterarPreco",
                   "CODIGO=" + std::to_string(manter.codigo) + "&PRECOVENDA=13,5"),
              200);
    ASSERT_EQ(post("chefe", "AlterarPreco",
                   "CODIGO=" + std::to_string(descartar.codigo) + "&PRECOVENDA=16"),
              200);

    proxy->setModo(TcpProxy::Modo::Passar);
    fila->enviarAgora();
    ASSERT_TRUE(waitFor([&] { return ligacoesFila->conflitoAberto() != nullptr; },
                        std::chrono::seconds(20)));
    EXPECT_EQ(ligacoesFila->conflitoAberto()->texto(),
              QStringLiteral("O preço foi alterado para 13,50 enquanto você estava sem rede. "
                             "Manter 14,00?"));
    QTest::mouseClick(
        ligacoesFila->conflitoAberto()->findChild<QPushButton*>(QStringLiteral("btnManter")),
        Qt::LeftButton);
    // The second question follows the first.
    ASSERT_TRUE(waitFor(
        [&] {
            return ligacoesFila->conflitoAberto() &&
                   ligacoesFila->conflitoAberto()->texto().contains(QStringLiteral("16,00"));
        },
        std::chrono::seconds(20)));
    QTest::mouseClick(
        ligacoesFila->conflitoAberto()->findChild<QPushButton*>(QStringLiteral("btnDescartar")),
        Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return fila->quantidade() == 0; }, std::chrono::seconds(20)));
    EXPECT_DOUBLE_EQ(noServidor(manter.codigo).precoVenda, 14);
    EXPECT_DOUBLE_EQ(noServidor(descartar.codigo).precoVenda, 16);
    // The movements of both saves were booked all the same.
    EXPECT_DOUBLE_EQ(noServidor(manter.codigo).qtdAtual, manter.qtdAtual + 1);
}

TEST_F(FilaTelas, SwitchingPersonOnlineAndOfflineRefusesAWrongPasswordBothWays) {
    auto entrar = [&](const QString& nome, const QString& senha) -> TFrmTrocarUsuario* {
        // A sign-in that succeeds closes the screen, which frees itself.
        QPointer<TFrmTrocarUsuario> tela = ligacoesFila->AbrirTrocarUsuario(screen);
        tela->edtUsuario->setText(nome);
        tela->edtSenha->setText(senha);
        QTest::mouseClick(tela->btnEntrar, Qt::LeftButton);
        waitFor([&] { return !tela || !tela->ocupado(); }, std::chrono::seconds(20));
        settle();
        return ligacoesFila->trocarUsuario();
    };

    TFrmTrocarUsuario* tela = entrar(QStringLiteral("ana"), QStringLiteral("errada"));
    ASSERT_TRUE(tela);
    // Refused by the server and by the kept hash alike, in the same words.
    EXPECT_EQ(tela->lblErro->text(), QStringLiteral("Usuário ou senha incorretos."));
    EXPECT_EQ(fila->usuario(), QStringLiteral("coletor"));
    EXPECT_FALSE(entrar(QStringLiteral("ana"), QString::fromLatin1(ServerProcess::password)));
    EXPECT_EQ(fila->usuario(), QStringLiteral("ana"));
    EXPECT_EQ(screen->lblUsuario->text(), QStringLiteral("Usuário: ana"));
    EXPECT_EQ(module->userName(), QStringLiteral("ana"));

    proxy->setModo(TcpProxy::Modo::Recusar);
    tela = entrar(QStringLiteral("bia"), QString::fromLatin1(ServerProcess::password));
    ASSERT_TRUE(tela);
    EXPECT_TRUE(tela->lblErro->text().contains(QStringLiteral("ainda não entrou neste coletor")));
    tela = entrar(QStringLiteral("coletor"), QStringLiteral("errada"));
    ASSERT_TRUE(tela);
    EXPECT_EQ(tela->lblErro->text(), QStringLiteral("Usuário ou senha incorretos."));
    EXPECT_EQ(tela->lstUsuarios->count(), 2); // ana, coletor
    EXPECT_FALSE(entrar(QStringLiteral("coletor"), QString::fromLatin1(ServerProcess::password)));
    // Signed in without network: the title says so beside the name, before any save.
    EXPECT_EQ(screen->lblUsuario->text(),
              QStringLiteral("Usuário: coletor · <span style=\"color: #FFD54F\">Sem rede</span>"));

    // A change made now is coletor's, and goes with coletor's password once the network is back.
    const Produto p = screen->model()->produto(4);
    salvar(4, 1);
    dismissMessages(screen);
    EXPECT_EQ(fila->alteracoes().back().usuario, QStringLiteral("coletor"));
    proxy->setModo(TcpProxy::Modo::Passar);
    fila->enviarAgora();
    ASSERT_TRUE(waitFor([&] { return fila->quantidade() == 0; }, std::chrono::seconds(20)));
    EXPECT_DOUBLE_EQ(noServidor(p.codigo).qtdAtual, p.qtdAtual + 1);
    // The server answered: "Sem rede" goes.
    EXPECT_TRUE(waitFor([&] {
        return screen->lblUsuario->text() == QStringLiteral("Usuário: coletor");
    })) << screen->lblUsuario->text().toStdString();
}

TEST_F(FilaTelas, TheSwitchScreenTypesThePasswordAsItIsAndMarksWhoIsSignedIn) {
    ASSERT_TRUE(waitFor([&] { return usuarios->conhecido(QStringLiteral("coletor")); }));
    // A person whose password is digits, signed in here before.
    usuarios->guardar(QStringLiteral("dora"), QStringLiteral("4321"),
                      UsuariosColetor::novoSegredo(QStringLiteral("4321")));
    QPointer<TFrmTrocarUsuario> tela = ligacoesFila->AbrirTrocarUsuario(screen);
    ASSERT_TRUE(tela);
    struct Caso {
        const char* nome;
        bool digitos;
    };
    for (const Caso& caso :
         {Caso{"", false}, Caso{"coletor", false}, Caso{"dora", true}, Caso{"nova", false}}) {
        SCOPED_TRACE(caso.nome);
        tela->edtUsuario->setText(QString::fromUtf8(caso.nome));
        const Qt::InputMethodHints dicas = tela->edtSenha->inputMethodHints();
        // No capital first letter, nothing learnt or suggested, the text hidden.
        EXPECT_TRUE(dicas.testFlag(Qt::ImhNoAutoUppercase));
        EXPECT_TRUE(dicas.testFlag(Qt::ImhHiddenText));
        EXPECT_TRUE(dicas.testFlag(Qt::ImhSensitiveData));
        EXPECT_TRUE(dicas.testFlag(Qt::ImhNoPredictiveText));
        EXPECT_EQ(dicas.testFlag(Qt::ImhDigitsOnly), caso.digitos);
        EXPECT_EQ(tela->edtSenha->echoMode(), QLineEdit::Password);
        // What the on-screen keyboard is told is what the field says.
        EXPECT_EQ(Qt::InputMethodHints(tela->edtSenha->inputMethodQuery(Qt::ImHints).toInt()),
                  dicas);
    }

    // The person signed in now is named, and is the list's current row.
    EXPECT_TRUE(tela->lblAtual->isVisible());
    EXPECT_EQ(tela->lblAtual->text(), QStringLiteral("Conectado agora: <b>coletor</b>"));
    ASSERT_TRUE(tela->lstUsuarios->currentItem());
    EXPECT_EQ(tela->lstUsuarios->currentItem()->text(), QStringLiteral("coletor"));
    EXPECT_TRUE(tela->lstUsuarios->currentItem()->font().bold());
    for (int i = 0; i < tela->lstUsuarios->count(); ++i)
        if (tela->lstUsuarios->item(i)->text() != QStringLiteral("coletor"))
            EXPECT_FALSE(tela->lstUsuarios->item(i)->font().bold());
    tela->close();
}

TEST_F(FilaTelas, AfterASwitchTheAuditOpensWithItsDefaultsAndNamesWhoBooks) {
    auto abrir = [&](int row) {
        ligacoes->AbrirAuditoria(*screen, screen->model()->produto(row));
        return ligacoes->auditoria();
    };
    TFrmAuditoria* tela = abrir(0);
    ASSERT_TRUE(tela);
    EXPECT_EQ(tela->lblUsuario->text(), QStringLiteral("Usuário: <b>coletor</b>"));
    EXPECT_TRUE(tela->lblUsuario->isVisible());
    tela->cbxMovimento->setCurrentIndex(1); // SAIDA
    QTest::mouseClick(tela->img_salvar, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !openMessages(screen).isEmpty(); }, std::chrono::seconds(20)));
    dismissMessages(screen);
    // The same person's next product keeps the movement chosen.
    ASSERT_TRUE(waitFor([&] { return screen->model()->count() > 1; }));
    EXPECT_EQ(abrir(1)->cbxMovimento->currentData().toString(), QStringLiteral("SAIDA"));
    tela->close();

    QPointer<TFrmTrocarUsuario> troca = ligacoesFila->AbrirTrocarUsuario(screen);
    troca->edtUsuario->setText(QStringLiteral("ana"));
    troca->edtSenha->setText(QString::fromLatin1(ServerProcess::password));
    QTest::mouseClick(troca->btnEntrar, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !troca; }, std::chrono::seconds(20)));

    tela = abrir(1);
    EXPECT_EQ(tela->cbxMovimento->currentText(), QStringLiteral("ENTRADA"));
    EXPECT_EQ(tela->lblUsuario->text(), QStringLiteral("Usuário: <b>ana</b>"));
    tela->close();

    // The count screen names who counts as well.
    TFrmContagem* contagem = contarEm(novaContagem(QStringLiteral("Quem conta")));
    ASSERT_TRUE(contagem);
    EXPECT_TRUE(contagem->lblUsuario->isVisible());
    EXPECT_EQ(contagem->lblUsuario->text(), QStringLiteral("Usuário: <b>ana</b>"));
    contagem->close();
    encerrarContagem();
}

TEST_F(FilaTelas, AMovementSavedWithoutNetworkIsJournaledWhenItWasMade) {
    proxy->setModo(TcpProxy::Modo::Recusar);
    salvar(5, 2);
    dismissMessages(screen);
    ASSERT_EQ(fila->quantidade(), 1);
    const Alteracao feita = fila->alteracoes().back();
    // The network comes back a while after the save.
    QTest::qWait(2500);
    proxy->setModo(TcpProxy::Modo::Passar);
    fila->enviarAgora();
    ASSERT_TRUE(waitFor([&] { return fila->quantidade() == 0; }, std::chrono::seconds(20)));

    servidor->stop();
    {
        tallyra::db::ConnectionParams params;
        params.set("DriverID", "FB");
        params.set("Database", servidor->databasePath());
        params.set("User_Name", "SYSDBA");
        params.set("Password", "embutido");
        tallyra::db::Connection banco(params);
        tallyra::db::Query diario(banco);
        diario.addLine("SELECT CAST(FEITO_EM AS VARCHAR(30)), DATEDIFF(SECOND FROM FEITO_EM TO "
                       "MOMENTO) FROM TALLYRA_MOVIMENTO WHERE ID_OPERACAO = :ID");
        diario.setText("ID", feita.idOperacao.toStdString());
        diario.open();
        ASSERT_TRUE(diario.next());
        // The handheld's moment, to the second, in the server's time; received later.
        EXPECT_EQ(QString::fromStdString(diario.value(0).text).left(19),
                  feita.momento.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        EXPECT_GE(diario.value(1).integer, 2);
    }
    ASSERT_TRUE(servidor->restart()) << servidor->failure().toStdString();
}

TEST_F(FilaTelas, LeavingWithChangesWaitingAsksFirst) {
    proxy->setModo(TcpProxy::Modo::Recusar);
    salvar(0, 1);
    dismissMessages(screen);
    screen->close();
    settle();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->isVisible());
    ASSERT_TRUE(ligacoesFila->confirmacaoDeSaida());
    QTest::mouseClick(
        ligacoesFila->confirmacaoDeSaida()->findChild<QPushButton*>(QStringLiteral("btnContinuar")),
        Qt::LeftButton);
    settle();
    EXPECT_TRUE(screen && screen->isVisible());
    screen->close();
    settle();
    ASSERT_TRUE(ligacoesFila->confirmacaoDeSaida());
    QTest::mouseClick(
        ligacoesFila->confirmacaoDeSaida()->findChild<QPushButton*>(QStringLiteral("btnFechar")),
        Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !screen; }, std::chrono::seconds(60)));
    // Nothing was lost by leaving.
    EXPECT_EQ(fila->quantidade(), 1);
}

TEST_F(FilaTelas, StartingWithoutNetworkGoesOnForAPersonSignedInHereBeforeWithTheSamePassword) {
    ASSERT_TRUE(waitFor([&] { return usuarios->conhecido(QStringLiteral("coletor")); }));
    proxy->setModo(TcpProxy::Modo::Recusar);
    const QString endereco = QStringLiteral("http://127.0.0.1:%1").arg(proxy->porta());
    for (const bool certa : {false, true}) {
        SCOPED_TRACE(certa ? "the password of the last sign-in" : "another password");
        TOpcoesColetor opcoes;
        opcoes.servidor = endereco;
        opcoes.usuario = QStringLiteral("coletor");
        opcoes.senha =
            certa ? QString::fromLatin1(ServerProcess::password) : QStringLiteral("errada");
        TInicializacao outro(opcoes, *module, *ligacoes);
        UsuariosColetor* pessoas = usuarios.get();
        outro.setAcessoSemRede([pessoas](const QString& usuario, const QString& senha) {
            return pessoas->conferir(usuario, senha);
        });
        bool aberta = false;
        bool semRede = false;
        QObject::connect(&outro, &TInicializacao::pesquisaAberta, &outro, [&] { aberta = true; });
        QObject::connect(&outro, &TInicializacao::sessaoIniciada, &outro,
                         [&](const QString&, const QString&, bool sem) { semRede = sem; });
        outro.Iniciar();
        ASSERT_TRUE(waitFor(
            [&] {
                return aberta || (outro.conexao() && !outro.conexao()->lblErro->text().isEmpty());
            },
            std::chrono::seconds(20)));
        EXPECT_EQ(aberta, certa);
        EXPECT_EQ(semRede, certa);
        if (outro.conexao())
            outro.conexao()->close();
        settle();
    }
}

TEST_F(FilaTelas, TheCountScreenKeepsEntriesWithoutNetworkAndTheQueueCountsThemOnce) {
    TFrmContagem* contagem = contarEm(novaContagem(QStringLiteral("Balanço")));
    ASSERT_TRUE(contagem);
    const Produto comBarras = this->comBarras();
    ASSERT_FALSE(comBarras.codBarra.isEmpty());

    // Online: counted at once, as before.
    contagem->codigoLido(comBarras.codBarra);
    ASSERT_TRUE(waitFor([&] { return fila->quantidade() == 0 && contagem->linhas().size() == 1; },
                        std::chrono::seconds(20)));
    EXPECT_FALSE(contagem->lblErro->isVisible());

    // Without network: kept on the handheld, said so with what was read, and the person reads
    // on.
    proxy->setModo(TcpProxy::Modo::Recusar);
    contagem->codigoLido(comBarras.codBarra);
    const QString semRede =
        comBarras.codBarra + QStringLiteral(" · 1 · Corredor 1 — sem rede, será enviada");
    ASSERT_TRUE(waitFor([&] { return contagem->lblJaContado->text() == semRede; },
                        std::chrono::seconds(20)));
    EXPECT_FALSE(contagem->lblErro->isVisible());
    contagem->codigoLido(QStringLiteral("0000000000000")); // nobody's barcode
    EXPECT_EQ(fila->quantidade(), 2);
    EXPECT_EQ(screen->lblPendencias->text(), QStringLiteral("2"));

    // The network is back: the read is counted once; the unknown code is refused on its line,
    // told there, and so not kept in Pendências.
    proxy->setModo(TcpProxy::Modo::Passar);
    fila->enviarAgora();
    ASSERT_TRUE(waitFor([&] { return fila->quantidade() == 0; }, std::chrono::seconds(20)));
    ASSERT_TRUE(waitFor([&] { return contagem->linhas().size() == 3; }));
    TLinhaLeitura* recusada = contagem->linhas().at(0);
    EXPECT_TRUE(recusada->recusada());
    EXPECT_TRUE(recusada->lblDetalhe->text().contains(
        QStringLiteral("Código de barras 0000000000000 não encontrado.")));
    EXPECT_FALSE(contagem->linhas().at(1)->aguardando());
    EXPECT_EQ(contagem->linhas().at(1)->leitura().codigo, comBarras.codigo);
    // The panel tells the last read's refusal.
    EXPECT_TRUE(contagem->lblErro->isVisible());
    httplib::Client cliente("127.0.0.1", servidor->baseUrl().port());
    cliente.set_basic_auth("coletor", ServerProcess::password);
    auto res = cliente.Post("/listarContagem", "pagina=1", "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    const QJsonArray minhas = QJsonDocument::fromJson(QByteArray::fromStdString(res->body)).array();
    int desteProduto = 0;
    for (const auto& e : minhas)
        desteProduto += e.toObject().value(QStringLiteral("CODIGO")).toInt() == comBarras.codigo;
    EXPECT_EQ(desteProduto, 2);

    // An undo goes through the queue too, and the panel shows the totals after it.
    QSignalSpy respondida(contagem, &TFrmContagem::leituraRespondida);
    contagem->codigoLido(comBarras.codBarra);
    ASSERT_TRUE(waitFor([&] { return !respondida.isEmpty(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(contagem->lblContado->text().startsWith(QStringLiteral("Contado: 3 ")))
        << contagem->lblContado->text().toStdString();
    QSignalSpy desfeita(contagem, &TFrmContagem::desfazerRespondido);
    contagem->desfazer(contagem->linhas().front()->leitura().idOperacao);
    ASSERT_TRUE(waitFor([&] { return !desfeita.isEmpty(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(desfeita.last().at(0).toBool());
    EXPECT_TRUE(contagem->lblContado->text().startsWith(QStringLiteral("Contado: 2 ")))
        << contagem->lblContado->text().toStdString();
    EXPECT_EQ(fila->quantidade(), 0);
    contagem->close();
}

// The search screen learns of a count opened, replaced and cancelled while nobody touches the
// handheld; the count screen follows it, says so, and shows only the open count's entries.
TEST_F(FilaTelas, AnIdleHandheldFollowsTheCountOpenOnTheServer) {
    encerrarContagem();
    ASSERT_TRUE(waitFor([&] { return !screen->contagem().aberta; }, std::chrono::seconds(30)));
    const qint64 novembro = novaContagem(QStringLiteral("Balanço de novembro"));
    ASSERT_GT(novembro, 0);
    // No search, no reload: the idle screen asks now and then.
    ASSERT_TRUE(
        waitFor([&] { return screen->contagem().id == novembro; }, std::chrono::seconds(30)));
    EXPECT_EQ(screen->contagem().nome, QStringLiteral("Balanço de novembro"));
    // Any reply names the count open.
    screen->ListarProduto(true);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(module->contagemVista(std::chrono::minutes(1)).value_or(-1), novembro);

    TFrmContagem* contagem = contarEm(novembro);
    ASSERT_TRUE(contagem);
    QSignalSpy respondida(contagem, &TFrmContagem::leituraRespondida);
    contagem->codigoLido(comBarras().codBarra);
    ASSERT_TRUE(waitFor([&] { return !respondida.isEmpty(); }, std::chrono::seconds(20)));
    ASSERT_EQ(contagem->linhas().size(), 1);

    // Replaced on the server: the screen moves to the new count, says why, without the old
    // count's entries.
    const qint64 dezembro = novaContagem(QStringLiteral("Balanço de dezembro"));
    ASSERT_TRUE(
        waitFor([&] { return contagem->sessao().id == dezembro; }, std::chrono::seconds(30)));
    EXPECT_EQ(contagem->lblJaContado->text(),
              QStringLiteral("A contagem «Balanço de novembro» foi encerrada."));
    EXPECT_TRUE(contagem->lblJaContado->isVisible());
    EXPECT_TRUE(BackgroundCall::waitAll(std::chrono::seconds(30)));
    settle();
    EXPECT_TRUE(contagem->linhas().isEmpty());
    EXPECT_TRUE(contagem->isVisible());

    // Cancelled: nothing to count; the screen closes and the search says it.
    encerrarContagem();
    ASSERT_TRUE(waitFor([&] { return !contagem->isVisible(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(screen->contagem().aberta);
    EXPECT_EQ(openMessages(screen),
              QStringList{QStringLiteral("A contagem «Balanço de dezembro» foi encerrada.")});
    dismissMessages(screen);
}

// A read made without network is said at once with its code, quantity and place, listed as
// waiting, and its "Desfazer" takes it out of the queue before it was ever sent.
TEST_F(FilaTelas, AReadWithoutNetworkIsListedWithItsCodeAndUndoneBeforeSending) {
    const qint64 id = novaContagem(QStringLiteral("Balanço sem rede"));
    TFrmContagem* contagem = contarEm(id);
    ASSERT_TRUE(contagem);
    const Produto produto = comBarras();
    proxy->setModo(TcpProxy::Modo::Recusar);

    contagem->codigoLido(produto.codBarra);
    ASSERT_EQ(contagem->linhas().size(), 1);
    TLinhaLeitura* linha = contagem->linhas().front();
    EXPECT_TRUE(linha->aguardando());
    EXPECT_EQ(linha->leitura().qtde, 1);
    EXPECT_TRUE(linha->lblDetalhe->text().contains(QStringLiteral("aguardando envio")));
    EXPECT_TRUE(linha->lblDescricao->toolTip() == produto.codBarra);
    ASSERT_TRUE(waitFor(
        [&] {
            return contagem->lblJaContado->text() ==
                   produto.codBarra + QStringLiteral(" · 1 · Corredor 1 — sem rede, será enviada");
        },
        std::chrono::seconds(20)));
    EXPECT_EQ(fila->quantidade(), 1);

    QSignalSpy desfeita(contagem, &TFrmContagem::desfazerRespondido);
    QTest::mouseClick(linha->btnDesfazer, Qt::LeftButton);
    ASSERT_FALSE(desfeita.isEmpty());
    EXPECT_TRUE(desfeita.last().at(0).toBool());
    EXPECT_EQ(fila->quantidade(), 0);
    EXPECT_TRUE(linha->leitura().desfeita);

    // Another read waits; with the network back nobody touching the handheld, it is taken
    // and its line becomes the server's answer.
    contagem->codigoLido(produto.codBarra);
    ASSERT_TRUE(waitFor([&] { return fila->semRede(); }, std::chrono::seconds(20)));
    proxy->setModo(TcpProxy::Modo::Passar);
    ASSERT_TRUE(waitFor([&] { return fila->quantidade() == 0; }, std::chrono::seconds(60)));
    ASSERT_TRUE(waitFor([&] { return !contagem->linhas().front()->aguardando(); }));
    EXPECT_EQ(contagem->linhas().front()->leitura().codigo, produto.codigo);
    EXPECT_EQ(contagem->linhas().front()->leitura().descricao, produto.descricao);
    EXPECT_TRUE(contagem->lblProduto->isVisible());
    EXPECT_FALSE(contagem->lblJaContado->isVisible());
    // Only the second read reached the server.
    httplib::Client cliente("127.0.0.1", servidor->baseUrl().port());
    cliente.set_basic_auth("coletor", ServerProcess::password);
    auto res = cliente.Post("/listarContagem", "pagina=1", "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(res->body)).array().size(), 1);
    contagem->close();
    encerrarContagem();
}

// Refused changes left in Pendências go in one action; leaving the app counts only what will
// be sent; a long refusal is read whole.
TEST_F(FilaTelas, RefusedChangesAreClearedInOneActionAndLeavingCountsOnlyWhatWillBeSent) {
    novaContagem(QStringLiteral("Balanço das recusas"));
    const QString longo(60, QChar('7'));
    std::vector<Alteracao> duas(2);
    for (Alteracao& a : duas) {
        a.tipo = TipoAlteracao::Contagem;
        a.codBarra = longo;
        a.valor = 1;
    }
    QString erro;
    ASSERT_TRUE(fila->registrar(duas, erro));
    ASSERT_TRUE(waitFor(
        [&] {
            const auto todas = fila->alteracoes();
            return todas.size() == 2 && todas[0].estado == EstadoAlteracao::Recusada &&
                   todas[1].estado == EstadoAlteracao::Recusada;
        },
        std::chrono::seconds(20)));
    proxy->setModo(TcpProxy::Modo::Recusar);
    salvar(1, 1);
    dismissMessages(screen);
    ASSERT_EQ(fila->quantidade(), 3);

    // Leaving: one change will be sent, not three.
    screen->close();
    settle();
    ASSERT_TRUE(ligacoesFila->confirmacaoDeSaida());
    EXPECT_TRUE(ligacoesFila->confirmacaoDeSaida()
                    ->findChild<QLabel*>(QStringLiteral("lblTexto"))
                    ->text()
                    .startsWith(QStringLiteral("Há 1 alteração")));
    QTest::mouseClick(
        ligacoesFila->confirmacaoDeSaida()->findChild<QPushButton*>(QStringLiteral("btnContinuar")),
        Qt::LeftButton);
    settle();

    menu(TLigacoesFila::kOpcaoPendencias);
    TFrmPendencias* pendencias = ligacoesFila->pendencias();
    ASSERT_TRUE(pendencias);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pendencias));
    ASSERT_EQ(pendencias->model()->count(), 3);
    // The server's text of a refusal is wrapped, not cut: its row is taller than a waiting one.
    EXPECT_GT(pendencias->lvPendencias->visualRect(pendencias->model()->index(0)).height(),
              pendencias->lvPendencias->visualRect(pendencias->model()->index(2)).height());
    ASSERT_TRUE(pendencias->btnDescartarRecusadas->isVisible());
    EXPECT_EQ(pendencias->btnDescartarRecusadas->text(),
              QStringLiteral("Descartar as 2 recusadas"));
    QTest::mouseClick(pendencias->btnDescartarRecusadas, Qt::LeftButton);
    ASSERT_TRUE(pendencias->pergunta());
    QTest::mouseClick(
        pendencias->pergunta()->findChild<QPushButton*>(QStringLiteral("btnDescartar")),
        Qt::LeftButton);
    EXPECT_EQ(fila->quantidade(), 1);
    EXPECT_TRUE(waitFor([&] { return pendencias->model()->count() == 1; }));
    EXPECT_FALSE(pendencias->btnDescartarRecusadas->isVisible());

    proxy->setModo(TcpProxy::Modo::Passar);
    QTest::mouseClick(pendencias->btnEnviarAgora, Qt::LeftButton);
    ASSERT_TRUE(
        waitFor([&] { return pendencias->model()->count() == 0; }, std::chrono::seconds(20)));
    pendencias->close();
    encerrarContagem();
}

// Reads made without network in one count, sent after it was applied and the next opened:
// they say the count they were made in, so none counts in the new one; the person is told
// once, and a read made in the new count once the network is back still counts.
TEST_F(FilaTelas, ReadsOfAnAppliedCountNeverCountInTheNextOne) {
    const qint64 primeira = novaContagem(QStringLiteral("Primeira"));
    ASSERT_GT(primeira, 0);
    TFrmContagem* contagem = contarEm(primeira);
    ASSERT_TRUE(contagem);

    proxy->setModo(TcpProxy::Modo::Recusar);
    for (int i = 0; i < 3; ++i)
        contagem->codigoLido(QStringLiteral("#%1").arg(screen->model()->produto(i).codigo));
    ASSERT_TRUE(waitFor([&] { return fila->quantidade() == 3; }, std::chrono::seconds(20)));
    contagem->close();
    settle();

    // Meanwhile the manager applies the first count and opens the next.
    const auto aplicada =
        postar("chefe", "contagemAplicar", "ID=" + std::to_string(primeira) + "&SEM_AGUARDAR=1");
    ASSERT_EQ(aplicada.first, 200);
    const auto segunda = postar("chefe", "contagemAbrir", "NOME=Segunda&CEGA=0");
    ASSERT_EQ(segunda.first, 200);
    const qint64 idSegunda = segunda.second.value(QStringLiteral("ID")).toInteger();

    QSignalSpy encerrada(fila.get(), &FilaAlteracoes::contagemEncerrada);
    proxy->setModo(TcpProxy::Modo::Passar);
    fila->enviarAgora();
    ASSERT_TRUE(waitFor([&] { return !openMessages(screen).isEmpty(); }, std::chrono::seconds(20)));
    settle();
    EXPECT_EQ(openMessages(screen),
              QStringList{QStringLiteral(
                  "A contagem foi encerrada no servidor antes de chegarem 3 leituras feitas neste "
                  "coletor sem rede. Elas não entraram na contagem e ficaram em Pendências: "
                  "avise o gerente.")});
    ASSERT_EQ(encerrada.count(), 1);
    const QString texto = QStringLiteral("A contagem %1 já foi aplicada.").arg(primeira);
    for (const Alteracao& a : fila->alteracoes()) {
        EXPECT_EQ(a.estado, EstadoAlteracao::Recusada);
        EXPECT_EQ(a.erro, texto);
        EXPECT_EQ(a.idContagem, primeira);
    }
    dismissMessages(screen);
    const auto situacao = [&] {
        return postar("chefe", "contagemSituacao", "ID=" + std::to_string(idSegunda)).second;
    };
    EXPECT_EQ(situacao().value(QStringLiteral("LEITURAS")).toInteger(), 0);
    EXPECT_EQ(situacao().value(QStringLiteral("CODIGOS_DESCONHECIDOS")).toInteger(), 0);

    // Read in the new count: it counts there.
    EXPECT_EQ(fila->descartarRecusadas(), 3);
    contagem = contarEm(idSegunda);
    ASSERT_TRUE(contagem);
    contagem->codigoLido(comBarras().codBarra);
    ASSERT_TRUE(
        waitFor([&] { return situacao().value(QStringLiteral("LEITURAS")).toInteger() == 1; },
                std::chrono::seconds(30)))
        << contagem->lblErro->text().toStdString();
    contagem->close();
    settle();
    dismissMessages(screen);
    encerrarContagem();
}

TEST_F(FilaTelas, ReadsThatArriveAfterTheCountClosedAreSaidOncePlainly) {
    const int aberta = post("chefe", "contagemAbrir", "NOME=Balanço&CEGA=0");
    ASSERT_TRUE(aberta == 200 || aberta == 409) << aberta;
    SessaoContagem sessao;
    sessao.aberta = true;
    sessao.nome = QStringLiteral("Balanço");
    ligacoes->AbrirContagem(*screen, sessao);
    TFrmContagem* contagem = ligacoes->contagem();
    ASSERT_TRUE(contagem);

    // In the back room, out of the Wi-Fi: three reads kept on the handheld.
    proxy->setModo(TcpProxy::Modo::Recusar);
    for (int i = 0; i < 3; ++i)
        contagem->codigoLido(QStringLiteral("#%1").arg(screen->model()->produto(i).codigo));
    ASSERT_TRUE(waitFor([&] { return fila->quantidade() == 3; }, std::chrono::seconds(20)));
    contagem->close();
    settle();

    // Meanwhile the manager applies (asked about this silent handheld, and confirming).
    httplib::Client gerente("127.0.0.1", servidor->baseUrl().port());
    gerente.set_basic_auth("chefe", ServerProcess::password);
    auto id = gerente.Post("/contagemAberta", "", "application/x-www-form-urlencoded");
    ASSERT_TRUE(id);
    const int sessaoId = QJsonDocument::fromJson(QByteArray::fromStdString(id->body))
                             .object()
                             .value(QStringLiteral("ID"))
                             .toInt();
    auto aplicada =
        gerente.Post("/contagemAplicar", "ID=" + std::to_string(sessaoId) + "&SEM_AGUARDAR=1",
                     "application/x-www-form-urlencoded");
    ASSERT_TRUE(aplicada);
    ASSERT_EQ(aplicada->status, 200) << aplicada->body;

    // Back in the network: one plain message, the reads kept as refused in Pendências.
    QSignalSpy encerrada(fila.get(), &FilaAlteracoes::contagemEncerrada);
    const qsizetype enviadas = servidor->log().count("RegistrarContagem");
    proxy->setModo(TcpProxy::Modo::Passar);
    fila->enviarAgora();
    ASSERT_TRUE(waitFor([&] { return !openMessages(screen).isEmpty(); }, std::chrono::seconds(20)));
    settle();
    EXPECT_EQ(openMessages(screen),
              QStringList{QStringLiteral(
                  "A contagem foi encerrada no servidor antes de chegarem 3 leituras feitas neste "
                  "coletor sem rede. Elas não entraram na contagem e ficaram em Pendências: "
                  "avise o gerente.")});
    ASSERT_EQ(encerrada.count(), 1);
    EXPECT_EQ(encerrada[0][0].toInt(), 3);
    const auto todas = fila->alteracoes();
    ASSERT_EQ(todas.size(), 3u);
    for (const Alteracao& a : todas) {
        EXPECT_EQ(a.estado, EstadoAlteracao::Recusada);
        EXPECT_EQ(a.erro, QStringLiteral("Nenhuma contagem aberta."));
    }
    // Only the first went to the server; the others were not sent to be refused one by one.
    ASSERT_TRUE(waitFor([&] { return servidor->log().count("RegistrarContagem") > enviadas; }));
    settle();
    EXPECT_EQ(servidor->log().count("RegistrarContagem"), enviadas + 1);
    dismissMessages(screen);
}
