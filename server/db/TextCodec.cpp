/*
 * Turns text of unstated encoding into UTF-8: bytes that already validate are copied as they are,
 * anything else is decoded one byte at a time as WIN1252. Every byte value maps to some code
 * point, so the decoding has no failure case.
 */
#include "server/db/TextCodec.h"

#include "server/text/Utf8.h"

#include <cstdint>

namespace tallyra::db {

namespace {

// WIN1252 0x80..0x9F; 0 marks the five unassigned bytes, kept as the C1 code point.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Writes at most three bytes, enough here because the largest code point passed in is 0x2122;
// values above 0xFFFF are outside its range.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

std::string win1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char ch : bytes) {
        const auto c = static_cast<std::uint8_t>(ch);
        // 0x80 maps to U+20AC, written E2 82 AC; 0x81 has a 0 entry, so it stays U+0081, written
        // C2 81.
        if (c >= 0x80 && c <= 0x9F && kHighControls[c - 0x80] != 0)
            appendUtf8(out, kHighControls[c - 0x80]);
        else
            appendUtf8(out, c);
    }
    return out;
}

std::string textFromUnknownCharset(std::string_view bytes) {
    return tallyra::text::isValidUtf8(bytes) ? std::string(bytes) : win1252ToUtf8(bytes);
}

} // namespace tallyra::db
