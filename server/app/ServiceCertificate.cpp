#include "server/app/ServiceCertificate.h"

#include "server/app/Platform.h"
#include "server/service/TlsIdentity.h"

#include <exception>
#include <system_error>

namespace tallyra::app {

namespace {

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

} // namespace

std::shared_ptr<const tallyra::service::TlsIdentity>
prepareServiceCertificate(const CertificateFiles& files, std::string& warning) {
    using tallyra::service::TlsIdentity;
    warning.clear();
    constexpr const char* kNoHttps = " O serviço seguro (HTTPS) não será iniciado.";
    std::error_code error;
    const bool haveCertificate = std::filesystem::exists(files.certificate, error);
    const bool haveKey = std::filesystem::exists(files.privateKey, error);
    std::shared_ptr<const TlsIdentity> identity;
    if (files.shopOwn || (haveCertificate && haveKey)) {
        try {
            identity = std::make_shared<const TlsIdentity>(
                TlsIdentity::load(files.certificate, files.privateKey));
        } catch (const std::exception& e) {
            warning = std::string(e.what()) + kNoHttps;
            if (!files.shopOwn)
                warning += " Apague " + displayPath(files.certificate) + " e " +
                           displayPath(files.privateKey) +
                           " para o serviço criar outros; os coletores terão de confirmar a "
                           "nova impressão digital.";
            return nullptr;
        }
    } else {
        // A pair cut short (a first start stopped between the two files) is made again whole.
        try {
            TlsIdentity made = TlsIdentity::create(machineName(), machineIpv4Addresses());
            made.save(files.certificate, files.privateKey);
            identity = std::make_shared<const TlsIdentity>(std::move(made));
        } catch (const std::exception& e) {
            warning = std::string(e.what()) + kNoHttps;
            return nullptr;
        }
    }
    if (readableByOthers(files.privateKey))
        warning = "A chave privada " + displayPath(files.privateKey) +
                  " pode ser lida por outros usuários desta máquina: deixe-a só para o usuário "
                  "do serviço (chmod 600).";
    return identity;
}

} // namespace tallyra::app
