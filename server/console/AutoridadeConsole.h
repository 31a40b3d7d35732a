#pragma once

#include "server/console/TrustReports.h"
#include "server/service/BrowserRoute.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tallyra::service {
class TlsIdentity;
}

namespace tallyra::console {

// Where a handheld installs the service's certificate authority, on plain HTTP too (a phone
// that does not trust the service yet cannot open its HTTPS without a warning).
inline constexpr const char* kAutoridadePath = "/ca";
inline constexpr const char* kAutoridadeFile = "/ca/tallyra-ca.crt";
inline constexpr const char* kSituacaoPath = "/ca/situacao";

// The authority's page for anyone on the shop's network: the file to install (typed as Android
// and Windows install an authority), its fingerprint to compare, the steps in Portuguese with
// drawn pictures; and POST /ca/situacao, where a page of the browser collector tells whether
// its browser trusted the certificate (form field `confiavel`, "1" or "0").
class AutoridadeConsole final {
public:
    AutoridadeConsole(
        std::function<std::shared_ptr<const tallyra::service::TlsIdentity>()> authority,
        TrustReports& reports);

    std::vector<tallyra::service::BrowserRoute> routes() const;

private:
    tallyra::service::BrowserReply page() const;
    tallyra::service::BrowserReply file() const;
    tallyra::service::BrowserReply situacao(const tallyra::service::BrowserRequest& request) const;

    std::function<std::shared_ptr<const tallyra::service::TlsIdentity>()> m_authority;
    TrustReports& m_reports;
};

// A phone's screen drawn as an SVG picture: a title bar and rows of menu entries, the one to
// tap (`tapped`, from 0; -1 for none) marked.
std::string phoneStepSvg(const std::string& title, const std::vector<std::string>& rows,
                         int tapped);

} // namespace tallyra::console
