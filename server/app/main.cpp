// ServerTallyra: the product service beside the shop's Firebird database.

#include "server/app/CommandLine.h"
#include "server/app/ContagemCommand.h"
#include "server/app/Platform.h"
#include "server/app/ServerSetup.h"
#include "server/app/ServiceCommands.h"
#include "server/db/Connection.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#ifdef TALLYRA_WITH_WINDOW
#include "l10n/QtTranslations.h"
#include "server/app/FrmPrincipal.h"

#include <QApplication>
#endif

int main(int argc, char** argv) {
    // Before any thread exists: stop requests are the program's own to take.
    tallyra::app::StopSignal::prepare();

    bool headless = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--headless") == 0) {
            headless = true;
        } else if (std::strcmp(argv[i], "--hash-password") == 0) {
            return tallyra::app::hashPasswordFromStdin();
        } else if (std::strcmp(argv[i], "--fingerprint") == 0) {
            return tallyra::app::printFingerprint();
        } else if (std::strcmp(argv[i], "--ca") == 0) {
            return tallyra::app::writeAuthority(i + 1 < argc ? argv[i + 1] : "tallyra-ca.crt");
        } else if (std::strcmp(argv[i], "--journal") == 0) {
            std::string from, to;
            for (int k = i + 1; k < argc; k += 2) {
                const bool de = std::strcmp(argv[k], "--de") == 0;
                if ((!de && std::strcmp(argv[k], "--ate") != 0) || k + 1 >= argc) {
                    std::cerr << "Uso: ServerTallyra --journal [--de DATA] [--ate DATA]\n";
                    return 2;
                }
                (de ? from : to) = argv[k + 1];
            }
            const int status = tallyra::app::exportJournal(from, to);
            tallyra::db::shutdownClient();
            return status;
        } else if (std::strcmp(argv[i], "--add-user") == 0) {
            if (i + 1 >= argc) {
                std::cerr << "--add-user precisa do nome do usuário (veja --help)\n";
                return 2;
            }
            const bool gerente = i + 2 < argc && std::strcmp(argv[i + 2], "--gerente") == 0;
            return tallyra::app::addUserFromStdin(argv[i + 1], gerente);
        } else if (std::strcmp(argv[i], "--contagem") == 0) {
            return tallyra::app::runContagemCommand(
                std::vector<std::string>(argv + i + 1, argv + argc));
        } else if (std::strcmp(argv[i], "--configurar") == 0) {
            return tallyra::app::configureCommand(
                std::vector<std::string>(argv + i + 1, argv + argc));
        } else if (std::strcmp(argv[i], "--testar-banco") == 0) {
            const int status = tallyra::app::testDatabaseCommand(
                std::vector<std::string>(argv + i + 1, argv + argc));
            tallyra::db::shutdownClient();
            return status;
        } else if (std::strcmp(argv[i], "--servico") == 0 ||
                   std::strcmp(argv[i], "--instalar-servico") == 0 ||
                   std::strcmp(argv[i], "--remover-servico") == 0 ||
                   std::strcmp(argv[i], "--iniciar-servico") == 0 ||
                   std::strcmp(argv[i], "--parar-servico") == 0) {
            return tallyra::app::serviceCommand(argv[i]);
        } else if (std::strcmp(argv[i], "--version") == 0) {
            std::cout << "ServerTallyra " TALLYRA_VERSION "\n";
            return 0;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::cout
                << "Uso: ServerTallyra [--headless | --hash-password | --add-user NOME [--gerente] "
                   "|\n"
                   "                     --journal [--de DATA] [--ate DATA] | --fingerprint |\n"
                   "                     --ca [ARQUIVO] |\n"
                   "                     --contagem ACAO --usuario NOME | --version]\n"
                   "  (sem opções)      abre a janela do servidor\n"
                   "  --headless        serviço sem janela, até Ctrl+C / SIGTERM\n"
                   "  --hash-password   lê a senha do serviço na entrada padrão e mostra o\n"
                   "                    valor para [Servico] Password do ServerTallyra.ini\n"
                   "  --add-user NOME   lê a senha de NOME na entrada padrão e mostra a linha\n"
                   "                    NOME=... para a seção [Usuarios] do ServerTallyra.ini\n"
                   "                    (com --gerente, para a seção [Gerentes])\n"
                   "  --journal         escreve as movimentações em CSV (planilha, pt-BR) na\n"
                   "                    saída padrão; --de e --ate limitam as datas (dd/mm/aaaa)\n"
                   "  --contagem ACAO   contagem de estoque pelo serviço em execução (127.0.0.1),\n"
                   "                    como o gerente --usuario NOME (senha em TALLYRA_SENHA\n"
                   "                    ou na entrada padrão). ACAO: abrir NOME [--cega] |\n"
                   "                    situacao | relatorio [--nao-contados] |\n"
                   "                    aplicar [--zerar-nao-contados] | cancelar\n"
                   "  --fingerprint     mostra a impressão digital do certificado do HTTPS, para\n"
                   "                    conferir com a que o coletor mostra\n"
                   "  --ca [ARQUIVO]    grava a autoridade certificadora do serviço (padrão:\n"
                   "                    tallyra-ca.crt), para instalar nos coletores\n"
                   "  --version         mostra a versão\n"
                   "No Windows (o programa de instalação usa estas; como Administrador):\n"
                   "  --instalar-servico  registra o serviço Tallyra (inicia com o Windows),\n"
                   "                    protege a pasta de dados e abre as portas no firewall\n"
                   "                    (redes privadas)\n"
                   "  --remover-servico   para e remove o serviço e as regras do firewall\n"
                   "  --iniciar-servico | --parar-servico\n"
                   "  --configurar --banco BANCO --usuario-banco USUARIO --gerente NOME\n"
                   "                    grava o ServerTallyra.ini da pasta de dados (senhas em\n"
                   "                    TALLYRA_SENHA_BANCO e TALLYRA_SENHA_GERENTE)\n"
                   "  --testar-banco --banco BANCO --usuario-banco USUARIO  tenta conectar\n"
                   "O arquivo ServerTallyra.ini é lido da pasta atual.\n";
            return 0;
        } else {
            std::cerr << "Opção desconhecida: " << argv[i] << " (veja --help)\n";
            return 2;
        }
    }
#ifndef TALLYRA_WITH_WINDOW
    // A build without the window (the service-only build for Windows) always runs headless.
    headless = true;
#elif defined(__linux__)
    // Without a display (a bare console or an SSH session) the window cannot open.
    if (!headless && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") &&
        !std::getenv("QT_QPA_PLATFORM")) {
        std::cerr << "Sem tela disponível: iniciando sem janela (--headless).\n";
        headless = true;
    }
#endif
    int status = 0;
    if (headless) {
        status = tallyra::app::runHeadless();
    }
#ifdef TALLYRA_WITH_WINDOW
    else {
        QApplication app(argc, argv);
        tallyra::l10n::installQtTranslations(app);
        tallyra::app::ServerSetup servico;
        status = tallyra::app::runServerWindow(app, servico);
    }
#endif
    // Every connection is closed by now; the embedded engine is ended in order.
    tallyra::db::shutdownClient();
    return status;
}
