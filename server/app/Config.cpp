#include "server/app/Config.h"

#include "server/app/IniFile.h"
#include "server/service/PasswordHash.h"

#include <stdexcept>

namespace tallyra::app {

namespace {

constexpr const char* kFileName = "ServerTallyra.ini";
constexpr const char* kDatabaseSection = "Banco de Dados";
constexpr const char* kServiceSection = "Servico";

} // namespace

std::filesystem::path configPath() {
    return std::filesystem::current_path() / kFileName;
}

std::optional<DatabaseSettings> LerConfigBanco(const std::filesystem::path& path) {
    const auto ini = IniFile::load(path);
    if (!ini)
        return std::nullopt;
    DatabaseSettings settings;
    for (const char* key : {"DriverID", "Database", "User_Name", "Password", "Port"})
        settings.emplace_back(key, ini->readString(kDatabaseSection, key));
    return settings;
}

tallyra::service::ServiceSettings LerConfigServico(const std::filesystem::path& path,
                                                   std::string& message) {
    tallyra::service::ServiceSettings settings;
    message.clear();
    const auto ini = IniFile::load(path);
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
