#include "server/service/PasswordHash.h"

#include "server/service/Crypto.h"
#include "server/text/Base64.h"

#include <charconv>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tallyra::service {

namespace {

constexpr std::string_view kScheme = "pbkdf2-sha256";
constexpr int kKeyLength = 32;
constexpr int kSaltLength = 16;

std::string toBase64(const std::vector<unsigned char>& bytes) {
    return tallyra::text::encodeBase64(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool fromBase64(std::string_view text, std::vector<unsigned char>& out) {
    const std::optional<std::string> bytes = tallyra::text::decodeBase64(text);
    if (!bytes)
        return false;
    out.assign(bytes->begin(), bytes->end());
    return true;
}

struct Parsed {
    int iterations = 0;
    std::vector<unsigned char> salt, key;
};

bool parse(std::string_view encoded, Parsed& parsed) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t sep = encoded.find('$', start);
        parts.push_back(encoded.substr(start, sep == std::string_view::npos ? sep : sep - start));
        if (sep == std::string_view::npos)
            break;
        start = sep + 1;
    }
    if (parts.size() != 4 || parts[0] != kScheme)
        return false;
    const auto [end, ec] =
        std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), parsed.iterations);
    if (ec != std::errc() || end != parts[1].data() + parts[1].size() || parsed.iterations < 1000)
        return false;
    return fromBase64(parts[2], parsed.salt) && fromBase64(parts[3], parsed.key) &&
           !parsed.salt.empty() && parsed.key.size() == kKeyLength;
}

std::vector<unsigned char> derive(std::string_view password, const std::vector<unsigned char>& salt,
                                  int iterations) {
    return crypto::pbkdf2Sha256(password, salt, static_cast<unsigned>(iterations), kKeyLength);
}

} // namespace

std::string PasswordHash::make(std::string_view password, int iterations) {
    if (iterations < 1)
        throw std::invalid_argument("PasswordHash::make: iterations < 1");
    const std::vector<unsigned char> salt = crypto::randomBytes(kSaltLength);
    const auto key = derive(password, salt, iterations);
    return std::string(kScheme) + "$" + std::to_string(iterations) + "$" + toBase64(salt) + "$" +
           toBase64(key);
}

bool PasswordHash::isWellFormed(std::string_view encoded) {
    Parsed parsed;
    return parse(encoded, parsed);
}

bool PasswordHash::verify(std::string_view password, std::string_view encoded) {
    Parsed parsed;
    if (!parse(encoded, parsed))
        return false;
    const auto key = derive(password, parsed.salt, parsed.iterations);
    return crypto::equalInConstantTime(key.data(), parsed.key.data(), kKeyLength);
}

} // namespace tallyra::service
