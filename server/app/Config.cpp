#include "server/app/Config.h"

#include "server/app/IniFile.h"
#include "server/service/PasswordHash.h"

#include <algorithm>
#include <stdexcept>

namespace tallyra::app {

namespace {

constexpr const char* kFileName = "ServerTallyra.ini";
constexpr const char* kDatabaseSection = "Banco de Dados";
constexpr const char* kServiceSection = "Servico";
constexpr const char* kUsersSection = "Usuarios";
constexpr const char* kManagersSection = "Gerentes";

// The names of [Gerentes] whose password is a valid hash: the lines the service uses for them.
std::vector<std::string> managerNames(const IniFile& ini) {
    std::vector<std::string> names;
    for (const auto& [name, hash] : ini.readSection(kManagersSection))
        if (!name.empty() && tallyra::service::PasswordHash::isWellFormed(hash) &&
            std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    return names;
}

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
    const std::string refused = "Serviço sem usuário e senha configurados (seções [Servico] e "
                                "[Usuarios] de " +
                                std::string(kFileName) + "): todas as requisições serão recusadas.";
    const auto ini = IniFile::load(path);
    if (!ini) {
        message = refused;
        return settings;
    }
    // Every problem found is told, each a sentence of its own.
    std::vector<std::string> warnings;
    const std::string port = ini->readString(kServiceSection, "Port");
    if (!port.empty()) {
        try {
            std::size_t used = 0;
            const int value = std::stoi(port, &used);
            if (used != port.size() || value < 1 || value > 65535)
                throw std::invalid_argument(port);
            settings.port = value;
        } catch (const std::exception&) {
            warnings.push_back("Porta do serviço inválida em [Servico]: " + port +
                               "; usando 8182.");
        }
    }

    // The managers of [Gerentes] first, then the user of [Servico], then one per line of
    // [Usuarios] (NOME=hash); a name given twice keeps its first line with a valid hash, so a
    // manager signs in with the password of [Gerentes], and a manager's rights come with that
    // password only.
    std::vector<tallyra::service::ServiceUser> candidates;
    const auto managerLines = ini->readSection(kManagersSection);
    for (auto& [name, hash] : managerLines)
        candidates.push_back({name, hash});
    const std::string serviceUser = ini->readString(kServiceSection, "User_Name");
    const std::string servicePassword = ini->readString(kServiceSection, "Password");
    if (!serviceUser.empty() && !servicePassword.empty())
        candidates.push_back({serviceUser, servicePassword});
    for (auto& [name, hash] : ini->readSection(kUsersSection))
        candidates.push_back({name, hash});
    // Managers whose line is used and who are given elsewhere too.
    const std::vector<std::string> managers = managerNames(*ini);
    std::vector<std::string> alsoManagers;
    for (std::size_t i = managerLines.size(); i < candidates.size(); ++i)
        if (std::find(managers.begin(), managers.end(), candidates[i].name) != managers.end() &&
            std::find(alsoManagers.begin(), alsoManagers.end(), candidates[i].name) ==
                alsoManagers.end())
            alsoManagers.push_back(candidates[i].name);
    std::vector<std::string> badHashes;
    for (auto& user : candidates) {
        const bool known = std::any_of(settings.users.begin(), settings.users.end(),
                                       [&](const auto& u) { return u.name == user.name; });
        if (known)
            continue;
        if (tallyra::service::PasswordHash::isWellFormed(user.passwordHash))
            settings.users.push_back(std::move(user));
        else
            badHashes.push_back(user.name);
    }
    if (!badHashes.empty()) {
        std::string names;
        for (const auto& n : badHashes)
            names += (names.empty() ? "" : ", ") + n;
        warnings.push_back(
            "Senha que não é um hash válido para " + names +
            ": gere-a com ServerTallyra --add-user NOME (ou --hash-password para [Servico])." +
            (settings.users.empty() ? " Todas as requisições serão recusadas."
                                    : " Esses usuários serão recusados."));
    } else if (settings.users.empty()) {
        warnings.push_back(refused);
    }
    if (!alsoManagers.empty()) {
        std::string names;
        for (const auto& n : alsoManagers)
            names += (names.empty() ? "" : ", ") + n;
        warnings.push_back("Em [Gerentes] e também em [Servico] ou [Usuarios]: " + names +
                           "; vale a linha de [Gerentes].");
    }
    for (const auto& warning : warnings)
        message += (message.empty() ? "" : " ") + warning;
    return settings;
}

std::vector<std::string> LerGerentes(const std::filesystem::path& path) {
    const auto ini = IniFile::load(path);
    return ini ? managerNames(*ini) : std::vector<std::string>{};
}

} // namespace tallyra::app
