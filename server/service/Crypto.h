#pragma once

// The few cryptographic primitives the service needs, from the platform's own library:
// CNG (bcrypt) on Windows, OpenSSL elsewhere.

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

namespace tallyra::service::crypto {

using Sha256Digest = std::array<unsigned char, 32>;

Sha256Digest sha256(std::string_view data);

// PBKDF2 with HMAC-SHA-256. Raises std::runtime_error when the platform refuses.
std::vector<unsigned char> pbkdf2Sha256(std::string_view password,
                                        const std::vector<unsigned char>& salt, unsigned iterations,
                                        std::size_t keyLength);

// Bytes from the system's cryptographic random source. Raises std::runtime_error when it fails.
std::vector<unsigned char> randomBytes(std::size_t count);

// Whether two byte runs of the same length are equal, in a time that does not depend on
// where they differ.
bool equalInConstantTime(const unsigned char* a, const unsigned char* b, std::size_t size);

} // namespace tallyra::service::crypto
