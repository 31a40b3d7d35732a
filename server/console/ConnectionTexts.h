#pragma once

#include <string>
#include <vector>

namespace tallyra::console {

// What a handheld is given to reach the service, as the window shows it.

// The plain address: the bare address on the service's usual port (8182), "address:port" on
// any other; empty without an address.
std::string plainConnectionText(const std::string& address, int port);

// The secure connection: "TALLYRA://address:port/SHA256/FINGERPRINT" (upper-case hex); empty
// without an address, a fingerprint or an open secure port.
std::string secureConnectionText(const std::string& address, int securePort,
                                 const std::string& fingerprint);

// The fingerprint in groups of four digits, four groups a line, for a person to compare.
std::vector<std::vector<std::string>> fingerprintLines(const std::string& fingerprint);

} // namespace tallyra::console
