#include "server/app/Config.h"

#include "server/app/IniFile.h"
#include "server/db/DbError.h"
#include "server/events/Tdm.h"
#include "server/service/PasswordHash.h"

#include <filesystem>
#include <stdexcept>

namespace tallyra::app {

namespace {

constexpr const char* kFileName = "ServerTallyra.ini";
constexpr const char* kDatabaseSection = "Banco de Dados";
constexpr const char* kServiceSection = "Servico";

std::filesystem::path configPath() {
    // The working directory, not the program's folder: a shortcut decides which file is used.
    return std::filesystem::current_path() / kFileName;
}

} // namespace

std::string CarregarConfig() {
    const auto ini = IniFile::load(configPath());
    if (!ini)
        return "Arquivo INI não encontrado";

    auto& params = tallyra::events::dm->Conn.params();
    for (const char* key : {"DriverID", "Database", "User_Name", "Password", "Port"})
        params.set(key, ini->readString(kDatabaseSection, key));

    try {
        std::lock_guard lock(tallyra::events::connectionLock());
        tallyra::events::dm->Conn.close();
        tallyra::events::dm->Conn.open();
    } catch (const std::exception& e) {
        return std::string("Erro ao conectar com o banco: ") + e.what();
    }
    return "OK";
}

tallyra::service::ServiceSettings LerConfigServico(std::string& message) {
    tallyra::service::ServiceSettings settings;
    message.clear();
    const auto ini = IniFile::load(configPath());
    if (!ini) {
        message = "Serviço sem usuário e senha configurados (seção [Servico] de " +
                  std::string(kFileName) + "): todas as requisições serão recusadas.";
        return settings;
    }
    settings.userName = ini->readString(kServiceSection, "User_Name");
    settings.passwordHash = ini->readString(kServiceSection, "Password");
    const std::string port = ini->readString(kServiceSection, "Port");
    if (!port.empty()) {
        try {
            std::size_t used = 0;
            const int value = std::stoi(port, &used);
            if (used != port.size() || value < 1 || value > 65535)
                throw std::invalid_argument(port);
            settings.port = value;
        } catch (const std::exception&) {
            message = "Porta do serviço inválida em [Servico]: " + port + "; usando 8182.";
        }
    }
    if (settings.userName.empty() || settings.passwordHash.empty()) {
        message = "Serviço sem usuário e senha configurados (seção [Servico] de " +
                  std::string(kFileName) + "): todas as requisições serão recusadas.";
    } else if (!tallyra::service::PasswordHash::isWellFormed(settings.passwordHash)) {
        message = "A senha do serviço em [Servico] não é um hash válido: gere-o com "
                  "ServerTallyra --hash-password. Todas as requisições serão recusadas.";
        settings.passwordHash.clear();
    }
    return settings;
}

} // namespace tallyra::app
