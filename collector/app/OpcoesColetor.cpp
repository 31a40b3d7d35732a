/*
 * Declares the command-line options for server and user, then reads them back from the parsed
 * line, with the password taken from the environment. configurarOpcoes has to run on the parser
 * before it parses, since opcoesDe can only read options already declared.
 */
#include "collector/app/OpcoesColetor.h"

#include <QCommandLineParser>

namespace tallyra::collector {

namespace {

const QString kOpcaoServidor = QStringLiteral("servidor");
const QString kOpcaoUsuario = QStringLiteral("usuario");
const char* const kVariavelSenha = "TALLYRA_SENHA";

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
        QStringLiteral("Endereço do servidor nesta execução (ex.: 192.168.0.10, o texto do QR Code "
                       "de conexão segura do servidor, ou http://192.168.0.10:8182 para usar "
                       "sem proteção); não é salvo."),
        QStringLiteral("URL")));
    parser.addOption(QCommandLineOption(
        kOpcaoUsuario, QStringLiteral("Usuário do serviço nesta execução; não é salvo."),
        QStringLiteral("NOME")));
}

TOpcoesColetor opcoesDe(const QCommandLineParser& parser, const QProcessEnvironment& env) {
    TOpcoesColetor opcoes;
    // An option that was not given comes out as an empty text.
    opcoes.servidor = parser.value(kOpcaoServidor).trimmed();
    opcoes.usuario = parser.value(kOpcaoUsuario).trimmed();
    // A variable set to an empty text still gives senha a value; when it is not set, senha stays
    // nullopt, so the two cases remain distinct.
    if (env.contains(QString::fromLatin1(kVariavelSenha)))
        opcoes.senha = env.value(QString::fromLatin1(kVariavelSenha));
    return opcoes;
}

} // namespace tallyra::collector
