#pragma once

#include "server/app/Config.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace tallyra::service {
class TlsIdentity;
}

namespace tallyra::app {

// What HTTPS presents and what stands behind it.
struct ServiceIdentity {
    // The certificate with its key (null: no HTTPS).
    std::shared_ptr<const tallyra::service::TlsIdentity> current;
    // The service's own certificate authority, which signed `current`; null when the shop's own
    // certificate is used.
    std::shared_ptr<const tallyra::service::TlsIdentity> authority;
    // The certificate the service made for itself before it had an authority, still presented
    // to a handheld that pinned it and asks for it (see service::kMigrationServerName); may be
    // null.
    std::shared_ptr<const tallyra::service::TlsIdentity> previous;
};

// The identity HTTPS presents. The shop's own files are only read. Otherwise the service's own
// certificate authority is read, or made once and kept beside the ini (its key readable by the
// service's user alone), and the certificate for this machine (`hostName`, `localhost` and its
// IPv4 `addresses`) is read, or made again by that authority when it is missing, when its names
// are no longer the machine's or when it ends within a month. A pair made before there was an
// authority (a certificate that signs itself) is kept aside as the previous one. A damaged
// file is never replaced behind the administrator's back: `current` is null then, with
// `warning` saying why in Portuguese; `warning` also tells of a private key that other users of
// the machine can read.
ServiceIdentity prepareServiceCertificate(const CertificateFiles& files,
                                          const std::string& hostName,
                                          const std::vector<std::string>& addresses,
                                          std::string& warning);

// Whether the service's certificate is to be made again for the machine: one of its names is
// not the machine's any more or one of the machine's is missing, or it ends within a month of
// `now`.
bool certificateOutdated(const tallyra::service::TlsIdentity& certificate,
                         const std::string& hostName, const std::vector<std::string>& addresses,
                         std::chrono::system_clock::time_point now);

// A new certificate for the machine signed by `authority`, kept in `files` (written whole under
// temporary names, the key first). Raises std::runtime_error with a readable text.
std::shared_ptr<const tallyra::service::TlsIdentity>
renewServiceCertificate(const CertificateFiles& files,
                        const tallyra::service::TlsIdentity& authority, const std::string& hostName,
                        const std::vector<std::string>& addresses);

} // namespace tallyra::app
