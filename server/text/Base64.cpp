/*
 * Converts between bytes and padded Base64 text, using one alphabet for encoding and a reverse
 * table, computed from it at compile time, for decoding. The encoder turns each three bytes into
 * four digits and pads the rest. The decoder checks length and padding first, then gathers six
 * bits per digit and emits a byte whenever eight are there.
 */
#include "server/text/Base64.h"

#include <array>
#include <cstdint>

namespace tallyra::text {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kNotBase64 = 0xFF;

constexpr std::array<std::uint8_t, 256> makeValues() {
    std::array<std::uint8_t, 256> values{};
    // Digits have values 0 to 63, so the 0xFF marker cannot be mistaken for one.
    for (auto& v : values)
        v = kNotBase64;
    for (std::uint8_t i = 0; i < 64; ++i)
        values[static_cast<unsigned char>(kAlphabet[i])] = i;
    return values;
}

constexpr std::array<std::uint8_t, 256> kValues = makeValues();

} // namespace

std::string encodeBase64(std::string_view bytes) {
    std::string out;
    out.reserve(4 * ((bytes.size() + 2) / 3));
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The casts keep bytes from 0x80 up from being sign-extended over their neighbours. "Man"
        // gives 0x4D616E, which splits into 19, 22, 5 and 46: "TWFu".
        const std::uint32_t n = static_cast<std::uint8_t>(bytes[i]) << 16 |
                                static_cast<std::uint8_t>(bytes[i + 1]) << 8 |
                                static_cast<std::uint8_t>(bytes[i + 2]);
        out += kAlphabet[n >> 18];
        out += kAlphabet[n >> 12 & 63];
        out += kAlphabet[n >> 6 & 63];
        out += kAlphabet[n & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // Missing bytes count as zero bits: "M" alone gives 0x4D0000, digits 19 and 16, so "TQ==".
        std::uint32_t n = static_cast<std::uint8_t>(bytes[i]) << 16;
        if (rest == 2)
            n |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
        out += kAlphabet[n >> 18];
        out += kAlphabet[n >> 12 & 63];
        out += rest == 2 ? kAlphabet[n >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::string> decodeBase64(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    // Padding only at the very end, one or two characters of it.
    std::size_t padding = 0;
    // Counts up to three, just enough to tell too much padding from the two characters allowed.
    // Empty text passes and decodes to an empty string.
    while (padding < text.size() && padding < 3 && text[text.size() - 1 - padding] == '=')
        ++padding;
    if (padding > 2)
        return std::nullopt;
    const std::string_view digits = text.substr(0, text.size() - padding);

    std::string out;
    out.reserve(3 * text.size() / 4);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const char c : digits) {
        const std::uint8_t value = kValues[static_cast<unsigned char>(c)];
        // "=" has no value in the table either, so padding in the middle is refused here.
        if (value == kNotBase64)
            return std::nullopt;
        // At most 12 bits are pending at this point, so the mask drops only bits already written
        // out.
        buffer = (buffer << 6 | value) & 0xFFFFFF;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>(buffer >> bits & 0xFF);
        }
    }
    // Bits still pending here, four after "xx==" or two after "xxx=", are filler and give no byte.
    return out;
}

} // namespace tallyra::text
