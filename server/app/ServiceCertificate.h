#pragma once

#include "server/app/Config.h"

#include <memory>
#include <string>

namespace tallyra::service {
class TlsIdentity;
}

namespace tallyra::app {

// The identity HTTPS presents. The shop's own files are only read. The service's own pair is
// read when both files are there, and otherwise made for this machine (its name and IPv4
// addresses) and kept, so the fingerprint the handhelds pinned stays the same from one start
// to the next. Null, with `warning` saying why in Portuguese, when there is none to use;
// `warning` also tells of a private key that other users of the machine can read.
std::shared_ptr<const tallyra::service::TlsIdentity>
prepareServiceCertificate(const CertificateFiles& files, std::string& warning);

} // namespace tallyra::app
