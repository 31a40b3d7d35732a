#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The commands the setup program runs: the ini a new installation starts with, the database
// tried before going on, and the Windows service installed, started, stopped and removed.

namespace tallyra::app {

// What the setup asks: the shop's database and the first manager.
struct SetupAnswers {
    std::string database; // a file or an alias, with or without a host
    std::string user;
    std::string password;
    std::string databasePort = "3050"; // the Firebird server of this machine; empty: embedded
    std::string manager;
    std::string managerPassword;
    std::string port = "8182"; // the service's, for the handhelds and the console
    std::string securePort = "8183";
};

// The ServerTallyra.ini of a new installation: [Banco de Dados] as answered, the service's
// ports, and the manager with the hash of the password.
std::string setupIni(const SetupAnswers& answers);

// Opens the database as the service will; "OK", or why it could not, in Portuguese.
std::string testDatabase(const SetupAnswers& answers);

// Where the Windows service keeps its ini, certificate, authority and log: %ProgramData%\Tallyra.
std::filesystem::path serviceDataFolder();

// --configurar [--pasta PASTA] --banco BANCO --usuario-banco USUARIO --gerente NOME [--porta N
// --porta-segura N] (the
// passwords in TALLYRA_SENHA_BANCO and TALLYRA_SENHA_GERENTE, never on the command line):
// writes PASTA\ServerTallyra.ini (by default in the data folder) unless one is there already,
// which an upgrade keeps. --testar-banco --banco BANCO --usuario-banco USUARIO: tries it.
int configureCommand(const std::vector<std::string>& args);
int testDatabaseCommand(const std::vector<std::string>& args);

// --instalar-servico, --remover-servico, --iniciar-servico, --parar-servico, and --servico, the
// entry the Service Control Manager starts. Windows only; elsewhere they say so.
int serviceCommand(const std::string& option);

} // namespace tallyra::app
