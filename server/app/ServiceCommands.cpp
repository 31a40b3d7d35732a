#include "server/app/ServiceCommands.h"

#include "server/app/Config.h"
#include "server/app/ServiceInstaller.h"
#include "server/db/Connection.h"
#include "server/service/PasswordHash.h"

#include <cstdlib>
#include <fstream>
#include <iostream>

#ifdef _WIN32
#include "server/app/WindowsService.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>
#endif

namespace tallyra::app {

namespace {

#ifdef _WIN32
constexpr const char* kLineEnd = "\r\n";
#else
constexpr const char* kLineEnd = "\n";
#endif

// --name value pairs; false (with a message) for anything else.
bool readOptions(const std::vector<std::string>& args,
                 const std::vector<std::pair<std::string, std::string*>>& known) {
    for (std::size_t i = 0; i < args.size(); i += 2) {
        std::string* target = nullptr;
        for (const auto& [name, value] : known)
            if (args[i] == name)
                target = value;
        if (!target || i + 1 >= args.size()) {
            std::cerr << "Opção inválida ou sem valor: " << args[i] << " (veja --help)\n";
            return false;
        }
        *target = args[i + 1];
    }
    return true;
}

std::string fromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool oneLine(const std::string& text) {
    return text.find_first_of("\r\n") == std::string::npos;
}

} // namespace

std::string setupIni(const SetupAnswers& answers) {
    const std::string end = kLineEnd;
    return "[Banco de Dados]" + end + "DriverID=FB" + end + "Database=" + answers.database + end +
           "User_Name=" + answers.user + end + "Password=" + answers.password + end +
           "Port=" + answers.databasePort + end + end + "[Servico]" + end + "Port=" + answers.port +
           end + "PortaSegura=" + answers.securePort + end + end + "[Gerentes]" + end +
           answers.manager + "=" + tallyra::service::PasswordHash::make(answers.managerPassword) +
           end;
}

std::string testDatabase(const SetupAnswers& answers) {
    tallyra::db::ConnectionParams params;
    params.set("DriverID", "FB");
    params.set("Database", answers.database);
    params.set("User_Name", answers.user);
    params.set("Password", answers.password);
    params.set("Port", answers.databasePort);
    try {
        tallyra::db::Connection connection(params);
        connection.open();
        connection.close();
        return "OK";
    } catch (const std::exception& e) {
        return std::string("Erro ao conectar com o banco: ") + e.what();
    }
}

std::filesystem::path serviceDataFolder() {
#ifdef _WIN32
    // The system's own answer, the same for the setup, an administrator's prompt and the
    // service (whose environment may name another folder).
    wchar_t* programData = nullptr;
    std::filesystem::path folder(L"C:\\ProgramData");
    if (SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &programData) == S_OK)
        folder = programData;
    CoTaskMemFree(programData);
    return folder / "Tallyra";
#else
    return "/var/lib/tallyra";
#endif
}

int configureCommand(const std::vector<std::string>& args) {
    SetupAnswers answers;
    std::string folder;
    if (!readOptions(args, {{"--pasta", &folder},
                            {"--banco", &answers.database},
                            {"--usuario-banco", &answers.user},
                            {"--gerente", &answers.manager},
                            {"--porta", &answers.port},
                            {"--porta-segura", &answers.securePort}}))
        return 2;
    answers.password = fromEnvironment("TALLYRA_SENHA_BANCO");
    answers.managerPassword = fromEnvironment("TALLYRA_SENHA_GERENTE");
    const std::filesystem::path ini =
        (folder.empty() ? serviceDataFolder() : std::filesystem::u8path(folder)) /
        "ServerTallyra.ini";
    std::error_code error;
    if (std::filesystem::exists(ini, error)) {
        std::cout << "ServerTallyra.ini já existe: mantido como está." << std::endl;
        return 0;
    }
    const bool nameUsable = !answers.manager.empty() && answers.manager.front() > ' ' &&
                            answers.manager.front() != ';' && answers.manager.front() != '[' &&
                            answers.manager.find_first_of("=:") == std::string::npos;
    const auto isPort = [](const std::string& text) {
        return !text.empty() && text.size() <= 5 &&
               text.find_first_not_of("0123456789") == std::string::npos && std::stoi(text) > 0 &&
               std::stoi(text) < 65536;
    };
    if (!isPort(answers.port) || !isPort(answers.securePort)) {
        std::cerr << "Porta inválida: " << answers.port << " / " << answers.securePort << std::endl;
        return 2;
    }
    if (answers.database.empty() || answers.user.empty() || !nameUsable ||
        answers.managerPassword.empty()) {
        std::cerr << "Faltam respostas: --banco, --usuario-banco, --gerente (um nome sem = nem :) "
                     "e a senha do gerente em TALLYRA_SENHA_GERENTE."
                  << std::endl;
        return 2;
    }
    for (const std::string* text : {&answers.database, &answers.user, &answers.password,
                                    &answers.manager, &answers.managerPassword})
        if (!oneLine(*text)) {
            std::cerr << "As respostas não podem ter quebras de linha." << std::endl;
            return 2;
        }
    std::filesystem::create_directories(ini.parent_path(), error);
    std::ofstream out(ini, std::ios::binary);
    out << setupIni(answers);
    out.close();
    if (!out) {
        const std::u8string path = ini.u8string();
        std::cerr << "Não foi possível gravar " << std::string(path.begin(), path.end())
                  << std::endl;
        return 1;
    }
    std::cout << "ServerTallyra.ini gravado com o gerente " << answers.manager << "." << std::endl;
    return 0;
}

int testDatabaseCommand(const std::vector<std::string>& args) {
    SetupAnswers answers;
    if (!readOptions(args, {{"--banco", &answers.database},
                            {"--usuario-banco", &answers.user},
                            {"--porta-banco", &answers.databasePort}}))
        return 2;
    answers.password = fromEnvironment("TALLYRA_SENHA_BANCO");
    const std::string status = testDatabase(answers);
    std::cout << status << std::endl;
    return status == "OK" ? 0 : 1;
}

int serviceCommand(const std::string& option) {
#ifdef _WIN32
    return runWindowsServiceCommand(option);
#else
    std::cerr << option << ": só no Windows (no Debian, o serviço é o tallyra-server do systemd)."
              << std::endl;
    return 2;
#endif
}

} // namespace tallyra::app
