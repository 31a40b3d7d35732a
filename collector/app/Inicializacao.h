#pragma once

#include <optional>

#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QString>

class QCommandLineParser;
class QWidget;

namespace tallyra::collector {

class TFrmConexao;

// How this run of the app reaches its server when the command line says so (kiosk handhelds,
// unattended start-up). Nothing here is saved.
struct TOpcoesColetor {
    QString servidor;             // --servidor URL: address or URL of the server
    QString usuario;              // --usuario NOME
    std::optional<QString> senha; // from the environment variable TALLYRA_SENHA, when set
};

// Declares the app's options on parser (with --help and --version).
void configurarOpcoes(QCommandLineParser& parser);
// The options of a parsed command line; the password comes from env, never from the command
// line.
TOpcoesColetor opcoesDe(const QCommandLineParser& parser, const QProcessEnvironment& env);

// The app's start-up once the data module `dm` and the main form exist: it points the data
// module at the server (the command line's, else the saved one) and opens the search screen
// as FrmPesquisaProduto once the server has answered. On first start, or when the server
// cannot be reached with those settings, the connection screen asks for them first.
class TInicializacao final : public QObject {
    Q_OBJECT

public:
    explicit TInicializacao(TOpcoesColetor opcoes, QObject* parent = nullptr);

    void Iniciar();

    // The connection screen while it is open.
    TFrmConexao* conexao() const;

    // Shows a screen of the app: the whole display on a phone, a phone-sized window in the
    // place of `anterior` (when given) on a desktop.
    static void mostrarTela(QWidget* tela, QWidget* anterior = nullptr);

signals:
    // The search screen is open.
    void pesquisaAberta();

private:
    // Opens the connection screen filled with these values; with a password it tries them at
    // once (saving them only when `salvar`).
    void pedirConexao(const QString& servidor, const QString& usuario, const QString& senha,
                      bool testar, bool salvar, const QString& erro = QString());
    void abrirPesquisa();

    TOpcoesColetor m_opcoes;
    QPointer<TFrmConexao> m_conexao;
};

// The whole app: start-up, event loop, orderly end. The executable's main calls this.
int runColetor(int argc, char** argv);

} // namespace tallyra::collector
