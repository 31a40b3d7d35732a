#include "server/app/Config.h"

#include "server/app/IniFile.h"
#include "server/service/PasswordHash.h"
#include "server/text/Numbers.h"

#include <algorithm>
#include <optional>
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

constexpr const char* kOwnCertificate = "ServerTallyra.crt";
constexpr const char* kOwnPrivateKey = "ServerTallyra.key";

// A whole number of [Servico] from `low` to `high`: `fallback` when the key is missing,
// nothing when it is unusable.
std::optional<int> readWhole(const IniFile& ini, const char* key, int fallback, int low, int high) {
    const std::string text = ini.readString(kServiceSection, key);
    if (text.empty())
        return fallback;
    try {
        std::size_t used = 0;
        const int value = std::stoi(text, &used);
        if (used != text.size() || value < low || value > high)
            return std::nullopt;
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<int> readPort(const IniFile& ini, const char* key, int fallback) {
    return readWhole(ini, key, fallback, 1, 65535);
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
    if (const auto port = readPort(*ini, "Port", settings.port))
        settings.port = *port;
    else
        warnings.push_back("Porta do serviço inválida em [Servico]: " +
                           ini->readString(kServiceSection, "Port") + "; usando 8182.");
    if (const auto port = readPort(*ini, "PortaSegura", settings.securePort))
        settings.securePort = *port;
    else
        warnings.push_back("Porta segura do serviço inválida em [Servico]: " +
                           ini->readString(kServiceSection, "PortaSegura") + "; usando 8183.");
    // How many connections the service holds, from one address and in all.
    if (const auto count =
            readWhole(*ini, "ConexoesPorEndereco", settings.connectionsPerAddress, 1, 100000))
        settings.connectionsPerAddress = *count;
    else
        warnings.push_back("ConexoesPorEndereco inválido em [Servico]: " +
                           ini->readString(kServiceSection, "ConexoesPorEndereco") + "; usando " +
                           std::to_string(settings.connectionsPerAddress) + ".");
    if (const auto count = readWhole(*ini, "ConexoesMaximas", settings.connections, 1, 100000))
        settings.connections = *count;
    else
        warnings.push_back("ConexoesMaximas inválido em [Servico]: " +
                           ini->readString(kServiceSection, "ConexoesMaximas") + "; usando " +
                           std::to_string(settings.connections) + ".");
    // Anything but 0 or nothing turns plain HTTP off: a switch meant to protect passwords
    // errs on the side of protecting them.
    const std::string onlySecure = ini->readString(kServiceSection, "SomenteSeguro");
    settings.plainHttp = onlySecure.empty() || onlySecure == "0";
    if (!settings.plainHttp && onlySecure != "1")
        warnings.push_back("Valor de SomenteSeguro em [Servico] não é 0 nem 1: " + onlySecure +
                           "; o HTTP fica desligado.");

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

double LerQuantidadeMaxima(const std::filesystem::path& path, std::string& message) {
    constexpr double kDefault = 100000;
    message.clear();
    const auto ini = IniFile::load(path);
    const std::string text = ini ? ini->readString(kServiceSection, "QuantidadeMaxima") : "";
    if (text.empty())
        return kDefault;
    try {
        const double value = tallyra::text::parseDecimal(text);
        if (value > 0 && value <= 1e9)
            return value;
    } catch (const std::runtime_error&) {
    }
    message = "QuantidadeMaxima inválida em [Servico]: " + text + "; usando 100000.";
    return kDefault;
}

namespace {

CertificateFiles withFilesBeside(CertificateFiles files, const std::filesystem::path& folder) {
    files.authorityCertificate = folder / "ServerTallyra-ca.crt";
    files.authorityKey = folder / "ServerTallyra-ca.key";
    files.previousCertificate = folder / "ServerTallyra-anterior.crt";
    files.previousKey = folder / "ServerTallyra-anterior.key";
    return files;
}

std::optional<CertificateFiles> certificateFiles(const std::filesystem::path& path,
                                                 std::string& message);

} // namespace

std::optional<CertificateFiles> LerConfigCertificado(const std::filesystem::path& path,
                                                     std::string& message) {
    auto files = certificateFiles(path, message);
    if (files)
        return withFilesBeside(std::move(*files), path.parent_path());
    return files;
}

namespace {

std::optional<CertificateFiles> certificateFiles(const std::filesystem::path& path,
                                                 std::string& message) {
    message.clear();
    const std::filesystem::path folder = path.parent_path();
    CertificateFiles files{folder / kOwnCertificate, folder / kOwnPrivateKey, false};
    const auto ini = IniFile::load(path);
    if (!ini)
        return files;
    const std::string certificate = ini->readString(kServiceSection, "Certificado");
    const std::string key = ini->readString(kServiceSection, "ChavePrivada");
    if (certificate.empty() && key.empty())
        return files;
    if (certificate.empty() || key.empty()) {
        message = "Certificado e ChavePrivada de [Servico] vão juntos (falta " +
                  std::string(certificate.empty() ? "Certificado" : "ChavePrivada") +
                  "): o serviço seguro (HTTPS) não será iniciado.";
        return std::nullopt;
    }
    // Relative to the folder of the file that names them, as the service's own pair is.
    auto resolve = [&](const std::string& text) {
        const std::filesystem::path given =
            std::filesystem::path(std::u8string(text.begin(), text.end()));
        return given.is_absolute() ? given : folder / given;
    };
    return CertificateFiles{resolve(certificate), resolve(key), true};
}

} // namespace

} // namespace tallyra::app
