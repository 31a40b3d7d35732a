#include "server/app/ServiceCertificate.h"

#include "server/service/TlsIdentity.h"

#include <algorithm>
#include <exception>
#include <set>
#include <stdexcept>
#include <system_error>

namespace tallyra::app {

namespace {

using tallyra::service::TlsIdentity;

constexpr const char* kNoHttps = " O serviço seguro (HTTPS) não será iniciado.";

std::string displayPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Whether users other than the file's owner may read it (never told on Windows, where the
// service's own key is made for its user alone and a shop's key follows its folder's rules).
bool readableByOthers(const std::filesystem::path& file) {
#ifdef _WIN32
    (void)file;
    return false;
#else
    std::error_code error;
    const auto permissions = std::filesystem::status(file, error).permissions();
    using std::filesystem::perms;
    return !error && (permissions & (perms::group_read | perms::others_read)) != perms::none;
#endif
}

bool present(const std::filesystem::path& file) {
    std::error_code error;
    return std::filesystem::exists(file, error);
}

// A pair of files read as one identity: both there, neither there (null), or a failure.
std::shared_ptr<const TlsIdentity> loadPair(const std::filesystem::path& certificate,
                                            const std::filesystem::path& key, bool& cutShort) {
    cutShort = present(certificate) != present(key);
    if (!present(certificate) || !present(key))
        return nullptr;
    return std::make_shared<const TlsIdentity>(TlsIdentity::load(certificate, key));
}

std::string deleteToRemake(const std::filesystem::path& certificate,
                           const std::filesystem::path& key, const char* consequence) {
    return " Apague " + displayPath(certificate) + " e " + displayPath(key) +
           " para o serviço criar outros; " + consequence;
}

} // namespace

ServiceIdentity prepareServiceCertificate(const CertificateFiles& files,
                                          const std::string& hostName,
                                          const std::vector<std::string>& addresses,
                                          std::string& warning) {
    warning.clear();
    ServiceIdentity identity;
    if (files.shopOwn) {
        try {
            identity.current = std::make_shared<const TlsIdentity>(
                TlsIdentity::load(files.certificate, files.privateKey));
        } catch (const std::exception& e) {
            warning = std::string(e.what()) + kNoHttps;
            return {};
        }
    } else {
        // The authority first: every handheld that trusts the service trusts it.
        bool cutShort = false;
        try {
            identity.authority = loadPair(files.authorityCertificate, files.authorityKey, cutShort);
        } catch (const std::exception& e) {
            warning = std::string(e.what()) + kNoHttps +
                      deleteToRemake(files.authorityCertificate, files.authorityKey,
                                     "os coletores terão de confiar na nova autoridade.");
            return {};
        }
        if (cutShort) {
            warning = "Falta um dos arquivos da autoridade certificadora " +
                      displayPath(files.authorityCertificate) + " e " +
                      displayPath(files.authorityKey) + "." + kNoHttps +
                      deleteToRemake(files.authorityCertificate, files.authorityKey,
                                     "os coletores terão de confiar na nova autoridade.");
            return {};
        }
        std::shared_ptr<const TlsIdentity> pair;
        try {
            // A pair cut short (a first start stopped between the two files) is made again.
            pair = loadPair(files.certificate, files.privateKey, cutShort);
            identity.previous = loadPair(files.previousCertificate, files.previousKey, cutShort);
        } catch (const std::exception& e) {
            warning = std::string(e.what()) + kNoHttps +
                      deleteToRemake(files.certificate, files.privateKey,
                                     "os coletores que confiam na autoridade continuam "
                                     "confiando.");
            return {};
        }
        try {
            // A certificate that signs itself is the one made before there was an authority:
            // kept aside, so the handhelds that pinned it can move to the authority.
            if (pair && pair->selfSigned() &&
                (!identity.authority || !pair->issuedBy(*identity.authority)) &&
                !identity.previous) {
                std::filesystem::rename(files.privateKey, files.previousKey);
                std::filesystem::rename(files.certificate, files.previousCertificate);
                identity.previous = std::move(pair);
            }
            if (!identity.authority) {
                TlsIdentity made = TlsIdentity::createAuthority(hostName);
                made.save(files.authorityCertificate, files.authorityKey);
                identity.authority = std::make_shared<const TlsIdentity>(std::move(made));
            }
            if (pair && pair->issuedBy(*identity.authority) &&
                !certificateOutdated(*pair, hostName, addresses, std::chrono::system_clock::now()))
                identity.current = std::move(pair);
            else
                identity.current =
                    renewServiceCertificate(files, *identity.authority, hostName, addresses);
        } catch (const std::exception& e) {
            warning = std::string(e.what()) + kNoHttps;
            return {};
        }
    }
    for (const auto* key : {&files.privateKey, &files.authorityKey})
        if ((!files.shopOwn || key == &files.privateKey) && readableByOthers(*key)) {
            warning = "A chave privada " + displayPath(*key) +
                      " pode ser lida por outros usuários desta máquina: deixe-a só para o "
                      "usuário do serviço (chmod 600).";
            break;
        }
    return identity;
}

bool certificateOutdated(const TlsIdentity& certificate, const std::string& hostName,
                         const std::vector<std::string>& addresses,
                         std::chrono::system_clock::time_point now) {
    if (certificate.notAfter() - now < std::chrono::hours(24 * 30))
        return true;
    const tallyra::service::CertificateNames names = certificate.names();
    std::set<std::string> wanted(addresses.begin(), addresses.end());
    wanted.insert("127.0.0.1");
    const std::set<std::string> has(names.ipv4Addresses.begin(), names.ipv4Addresses.end());
    if (wanted != has)
        return true;
    const auto wantedNames = tallyra::service::machineDnsNames(hostName);
    return std::set<std::string>(wantedNames.begin(), wantedNames.end()) !=
           std::set<std::string>(names.dnsNames.begin(), names.dnsNames.end());
}

std::shared_ptr<const TlsIdentity>
renewServiceCertificate(const CertificateFiles& files, const TlsIdentity& authority,
                        const std::string& hostName, const std::vector<std::string>& addresses) {
    TlsIdentity made = TlsIdentity::issue(authority, hostName, addresses);
    made.save(files.certificate, files.privateKey);
    return std::make_shared<const TlsIdentity>(std::move(made));
}

} // namespace tallyra::app
