#pragma once

#include <optional>

#include <QProcessEnvironment>
#include <QString>

class QCommandLineParser;

namespace tallyra::collector {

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

} // namespace tallyra::collector
