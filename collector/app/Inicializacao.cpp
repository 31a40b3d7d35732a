#include "collector/app/Inicializacao.h"

#include "collector/app/FrmConexao.h"
#include "collector/app/Ligacoes.h"
#include "collector/app/Principal.h"
#include "collector/data/BackgroundCall.h"
#include "collector/data/collector_dm_unit.h"
#include "collector/search/FrmPesquisaProduto.h"
#include "l10n/QtTranslations.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <QUrl>

namespace tallyra::collector {

namespace {

const QString kOpcaoServidor = QStringLiteral("servidor");
const QString kOpcaoUsuario = QStringLiteral("usuario");
const char* const kVariavelSenha = "TALLYRA_SENHA";

// An address the way the user types it: the bare host when the port is the service's own.
QString enderecoDe(const QUrl& url) {
    if (url.isEmpty())
        return QString();
    if (url.scheme() == u"http" && url.port(8182) == 8182 &&
        (url.path().isEmpty() || url.path() == u"/"))
        return url.host();
    return url.toString();
}

} // namespace

void configurarOpcoes(QCommandLineParser& parser) {
    parser.setApplicationDescription(QStringLiteral(
        "Coletor Tallyra: consulta de produtos e acerto de estoque no servidor da loja.\n"
        "A senha do serviço vem da variável de ambiente TALLYRA_SENHA, nunca da linha de "
        "comando."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(QCommandLineOption(
        kOpcaoServidor,
        QStringLiteral("Endereço do servidor nesta execução (ex.: 192.168.0.10 ou "
                       "http://192.168.0.10:8182); não é salvo."),
        QStringLiteral("URL")));
    parser.addOption(QCommandLineOption(
        kOpcaoUsuario, QStringLiteral("Usuário do serviço nesta execução; não é salvo."),
        QStringLiteral("NOME")));
}

TOpcoesColetor opcoesDe(const QCommandLineParser& parser, const QProcessEnvironment& env) {
    TOpcoesColetor opcoes;
    opcoes.servidor = parser.value(kOpcaoServidor).trimmed();
    opcoes.usuario = parser.value(kOpcaoUsuario).trimmed();
    if (env.contains(QString::fromLatin1(kVariavelSenha)))
        opcoes.senha = env.value(QString::fromLatin1(kVariavelSenha));
    return opcoes;
}

TInicializacao::TInicializacao(TOpcoesColetor opcoes, QObject* parent)
    : QObject(parent)
    , m_opcoes(std::move(opcoes)) {}

TFrmConexao* TInicializacao::conexao() const {
    return m_conexao;
}

void TInicializacao::mostrarTela(QWidget* tela, QWidget* anterior) {
#ifdef Q_OS_ANDROID
    Q_UNUSED(anterior);
    tela->showMaximized();
#else
    if (anterior && anterior->isVisible())
        tela->setGeometry(anterior->geometry());
    tela->show();
#endif
    tela->raise();
    tela->activateWindow();
}

void TInicializacao::Iniciar() {
    const ConnectionSettings salvas = dm->loadConnectionSettings();

    if (!m_opcoes.servidor.isEmpty()) {
        // The command line sets this run's connection; the saved password serves only the
        // saved user.
        const QString usuario = m_opcoes.usuario.isEmpty() ? salvas.userName : m_opcoes.usuario;
        QString senha;
        if (m_opcoes.senha)
            senha = *m_opcoes.senha;
        else if (salvas.passwordFound && usuario == salvas.userName)
            senha = salvas.password;
        pedirConexao(m_opcoes.servidor, usuario, senha, !senha.isEmpty(), false);
        return;
    }

    if (salvas.baseUrl.isEmpty()) {
        // First start: nothing to try yet.
        pedirConexao(QString(), m_opcoes.usuario, QString(), false, true);
        return;
    }
    pedirConexao(enderecoDe(salvas.baseUrl), salvas.userName,
                 salvas.passwordFound ? salvas.password : QString(), salvas.passwordFound, false);
}

void TInicializacao::pedirConexao(const QString& servidor, const QString& usuario,
                                  const QString& senha, bool testar, bool salvar,
                                  const QString& erro) {
    if (!m_conexao) {
        m_conexao = new TFrmConexao; // frees itself when closed
        connect(m_conexao, &TFrmConexao::conectado, this, &TInicializacao::abrirPesquisa);
    }
    m_conexao->Preencher(servidor, usuario, senha);
    m_conexao->MostrarErro(erro);
    mostrarTela(m_conexao);
    if (testar)
        m_conexao->Conectar(salvar);
}

void TInicializacao::abrirPesquisa() {
    if (FrmPesquisaProduto) {
        mostrarTela(FrmPesquisaProduto);
    } else {
        // The global is set before the first paint, which loads page 1 through it.
        FrmPesquisaProduto = new TFrmPesquisaProduto(*dm); // frees itself when closed
        LigarPesquisa(*FrmPesquisaProduto);
        mostrarTela(FrmPesquisaProduto, m_conexao);
    }
    if (m_conexao)
        m_conexao->close();
    emit pesquisaAberta();
}

namespace {

void nomearApp() {
    QCoreApplication::setApplicationName(QStringLiteral("TallyraColetor"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tallyra"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TALLYRA_VERSION));
}

// --help and --version answer before any window system is needed, so they work on a
// machine without a display. Answers the exit code when one of them was asked for.
std::optional<int> responderSemTela(int argc, char** argv) {
    QStringList argumentos;
    for (int i = 0; i < argc; ++i)
        argumentos.append(QString::fromLocal8Bit(argv[i]));
    QCommandLineParser parser;
    configurarOpcoes(parser);
    parser.parse(argumentos);
    const bool ajuda = parser.isSet(QStringLiteral("help"));
    if (!ajuda && !parser.isSet(QStringLiteral("version")))
        return std::nullopt;
    QCoreApplication console(argc, argv);
    nomearApp();
    // The options are described again once Qt's words can be Portuguese.
    tallyra::l10n::installQtTranslations(console);
    QCommandLineParser traduzido;
    configurarOpcoes(traduzido);
    const QString texto = ajuda ? traduzido.helpText()
                                : QCoreApplication::applicationName() + u' ' +
                                      QCoreApplication::applicationVersion() + u'\n';
    std::fputs(texto.toLocal8Bit().constData(), stdout);
    return 0;
}

} // namespace

int runColetor(int argc, char** argv) {
    if (const std::optional<int> code = responderSemTela(argc, argv))
        return *code;

    QApplication app(argc, argv);
    nomearApp();
    tallyra::l10n::installQtTranslations(app);
    QApplication::setStyle(QStringLiteral("Fusion"));

    QCommandLineParser parser;
    configurarOpcoes(parser);
    parser.process(app);
    const TOpcoesColetor opcoes = opcoesDe(parser, QProcessEnvironment::systemEnvironment());

    std::unique_ptr<Tdm> modulo;
    try {
        modulo = std::make_unique<Tdm>();
    } catch (const std::exception& error) {
        QMessageBox::critical(nullptr, QStringLiteral("Tallyra"), QString::fromUtf8(error.what()));
        return 1;
    }
    dm = modulo.get();
    auto principal = std::make_unique<TFrmPrincipal>();
    FrmPrincipal = principal.get();

    int code = 0;
    {
        TInicializacao inicio(opcoes);
        inicio.Iniciar();
        code = QApplication::exec();
    }

    // An orderly end: the screens close, and page loads still waiting for the server finish
    // (their results dropped) before the data module goes.
    for (QWidget* window : QApplication::topLevelWidgets())
        window->close();
    BackgroundCall::waitAll(std::chrono::seconds(30));
    delete FrmPesquisaProduto.data();
    FrmPrincipal = nullptr;
    principal.reset();
    dm = nullptr;
    modulo.reset();
    return code;
}

} // namespace tallyra::collector
