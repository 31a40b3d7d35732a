#include "collector/app/Coletor.h"

#include "collector/app/Inicializacao.h"
#include "collector/app/Ligacoes.h"
#include "collector/app/LigacoesFila.h"
#include "collector/app/OpcoesColetor.h"
#include "collector/app/Principal.h"
#include "collector/data/BackgroundCall.h"
#include "collector/data/Dm.h"
#include "collector/data/FilaAlteracoes.h"
#include "collector/data/UsuariosColetor.h"
#include "collector/search/FrmPesquisaProduto.h"
#include "l10n/QtTranslations.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>

namespace tallyra::collector {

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
    std::unique_ptr<UsuariosColetor> usuarios;
    std::unique_ptr<FilaAlteracoes> fila;
    try {
        modulo = std::make_unique<Tdm>();
        usuarios = std::make_unique<UsuariosColetor>(*modulo);
        // The queue sends to the server the data module reaches, pinned the same way, each
        // change with the password of the person who made it.
        EnviadorAlteracoes::Ligacoes envio;
        Tdm* dados = modulo.get();
        UsuariosColetor* pessoas = usuarios.get();
        envio.destino = [dados] {
            const QUrl url = dados->baseUrl();
            return DestinoEnvio{url, dados->impressaoConfirmada(url)};
        };
        envio.senha = [pessoas](const QString& usuario) {
            return pessoas->senha(usuario);
        };
        fila = std::make_unique<FilaAlteracoes>(modulo->databasePath(), std::move(envio));
    } catch (const std::exception& error) {
        QMessageBox::critical(nullptr, QStringLiteral("Tallyra"), QString::fromUtf8(error.what()));
        return 1;
    }
    dm = modulo.get();
    auto principal = std::make_unique<TFrmPrincipal>();
    FrmPrincipal = principal.get();

    int code = 0;
    {
        TLigacoes ligacoes(*modulo, *fila, *principal);
        TInicializacao inicio(opcoes, *modulo, ligacoes);
        TLigacoesFila ligacoesFila(*modulo, *fila, *usuarios);
        ligacoesFila.Ligar(ligacoes, inicio);
        fila->iniciar();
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
    fila.reset();
    usuarios.reset();
    modulo.reset();
    return code;
}

} // namespace tallyra::collector
