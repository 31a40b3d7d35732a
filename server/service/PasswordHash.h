#pragma once

#include <string>
#include <string_view>

namespace tallyra::service {

// The service keeps only a salted, slow hash of its password:
// "pbkdf2-sha256$<iterations>$<salt, base64>$<key, base64>".
struct PasswordHash {
    static constexpr int kDefaultIterations = 120000;
    static std::string make(std::string_view password, int iterations = kDefaultIterations);
    static bool isWellFormed(std::string_view encoded);
    // Constant-time comparison of the derived key.
    static bool verify(std::string_view password, std::string_view encoded);
};

} // namespace tallyra::service
