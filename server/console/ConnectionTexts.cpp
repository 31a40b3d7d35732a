#include "server/console/ConnectionTexts.h"

#include "server/service/ServiceHost.h"

#include <cctype>

namespace tallyra::console {

std::string plainConnectionText(const std::string& address, int port) {
    if (address.empty() || port <= 0 || port == tallyra::service::ServiceSettings{}.port)
        return address;
    return address + ":" + std::to_string(port);
}

std::string secureConnectionText(const std::string& address, int securePort,
                                 const std::string& fingerprint) {
    if (address.empty() || fingerprint.empty() || securePort <= 0)
        return {};
    std::string upper = fingerprint;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return "TALLYRA://" + address + ":" + std::to_string(securePort) + "/SHA256/" + upper;
}

std::vector<std::vector<std::string>> fingerprintLines(const std::string& fingerprint) {
    std::vector<std::vector<std::string>> lines;
    for (std::size_t i = 0; i < fingerprint.size(); i += 4) {
        if (i % 16 == 0)
            lines.emplace_back();
        lines.back().push_back(fingerprint.substr(i, 4));
    }
    return lines;
}

} // namespace tallyra::console
