#pragma once

#include "server/service/ServiceHost.h"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tallyra::app {

// ServerTallyra.ini in the working directory, not the program's folder: a shortcut's working
// folder decides which file is used.
std::filesystem::path configPath();

using DatabaseSettings = std::vector<std::pair<std::string, std::string>>;

// The connection parameters of section [Banco de Dados] (DriverID, Database, User_Name,
// Password, Port, in this order, empty when missing); nothing when the file does not exist.
std::optional<DatabaseSettings> LerConfigBanco(const std::filesystem::path& ini);

// The service's own settings from section [Servico] of the same file (User_Name, Password
// hash, Port, PortaSegura, SomenteSeguro), with its users: the managers of [Gerentes], the user
// of [Servico] and those of [Usuarios], each a NOME=hash line. `message` receives readable
// Portuguese warnings, one sentence after another, when the service will refuse requests (no
// user, or passwords that are not valid hashes) and when a port or switch is unusable; empty
// otherwise. The identity of HTTPS is not read here (see CertificateFiles).
tallyra::service::ServiceSettings LerConfigServico(const std::filesystem::path& ini,
                                                   std::string& message);

// The managers: the names of section [Gerentes] whose line the service uses (a valid password
// hash). They may use the count's management operations.
std::vector<std::string> LerGerentes(const std::filesystem::path& ini);

// The largest quantity one count entry or stock movement may carry: `QuantidadeMaxima` of
// [Servico], 100000 when missing; a value that is no positive number is told in `message` and
// the default used.
double LerQuantidadeMaxima(const std::filesystem::path& ini, std::string& message);

// Where the certificate and private key of HTTPS are kept: the shop's own, named by
// [Servico] Certificado and ChavePrivada (relative to the ini's folder), or the pair the
// service makes itself beside the ini on its first start.
struct CertificateFiles {
    std::filesystem::path certificate;
    std::filesystem::path privateKey;
    bool shopOwn = false;
    // Beside the ini, whatever the shop uses: the service's own certificate authority, which
    // signs the pair above when it is the service's, and the pair the service presented before
    // it had an authority (kept for the handhelds that pinned it).
    std::filesystem::path authorityCertificate;
    std::filesystem::path authorityKey;
    std::filesystem::path previousCertificate;
    std::filesystem::path previousKey;
};

// The files of `ini`; nothing, with a warning in `message`, when only one of Certificado and
// ChavePrivada is given (HTTPS is then left off rather than served with another certificate).
std::optional<CertificateFiles> LerConfigCertificado(const std::filesystem::path& ini,
                                                     std::string& message);

} // namespace tallyra::app
