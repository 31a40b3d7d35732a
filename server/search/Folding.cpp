#include "server/search/Folding.h"

#include <cstdint>

namespace tallyra::search {

namespace {

// The base letter of each Latin-1 and Latin Extended-A letter from U+00C0 to U+017F, in upper
// case; 0 for a letter that a collation may treat as more than one letter or as a letter of
// its own (Æ, ß, Ø, Đ, Ł, Œ, ...), '.' for the two signs among them (× and ÷).
constexpr char kBase[] =
    // U+00C0..U+00FF
    "AAAAAA\0CEEEEIIII\0NOOOOO.\0UUUUY\0\0"
    "AAAAAA\0CEEEEIIII\0NOOOOO.\0UUUUY\0Y"
    // U+0100..U+017F
    "AAAAAACCCCCCCCDD\0\0EEEEEEEEEEGGGGGGGGHH\0\0IIIIIIIII\0\0\0JJKK\0LLLLLL\0\0\0\0NNNNNN\0\0\0"
    "OOOOOO\0\0RRRRRRSSSSSSSSTTTT\0\0UUUUUUUUUUUUWWYYYZZZZZZ\0";
static_assert(sizeof kBase == 0x180 - 0xC0 + 1);

bool isLowerLatin(char32_t c) {
    if (c < 0x100)
        return c >= 0xE0;
    if (c == 0x178)
        return false;
    const bool odd = c % 2 != 0;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
        return !odd;
    return odd;
}

char32_t upperLatin(char32_t c) {
    if (c < 0x100)
        return c == 0xFF ? 0x178 : c - 0x20;
    return c - 1;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes the code point at `i` and moves past it; a malformed sequence gives its first byte
// alone, with `valid` false.
char32_t decode(std::string_view s, std::size_t& i, bool& valid) {
    const auto c = static_cast<unsigned char>(s[i]);
    const int extra = c < 0x80                ? 0
                      : c >= 0xC2 && c < 0xE0 ? 1
                      : c >= 0xE0 && c < 0xF0 ? 2
                      : c >= 0xF0 && c < 0xF5 ? 3
                                              : -1;
    valid = false;
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size()) {
        ++i;
        return c;
    }
    char32_t cp = extra == 0 ? c : extra == 1 ? c & 0x1F : extra == 2 ? c & 0x0F : c & 0x07;
    for (int k = 1; k <= extra; ++k) {
        const auto cc = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((cc & 0xC0) != 0x80) {
            ++i;
            return c;
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    valid = true;
    i += static_cast<std::size_t>(extra) + 1;
    return cp;
}

} // namespace

bool Folding::append(std::string& out, std::string_view text) const {
    bool covered = true;
    if (binary) {
        // NUL separates the copy's entries; a text holding one is kept without it.
        for (char c : text) {
            if (c == '\0') {
                covered = false;
                c = '\x01';
            }
            out += c;
        }
        return covered;
    }
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        bool valid = true;
        const char32_t c = decode(text, i, valid);
        if (!valid) {
            out += text[start] == '\0' ? '\x01' : text[start];
            covered = false;
        } else if (c < 0x80) {
            if (c < 0x20 || c == 0x7F)
                covered = false; // control characters are ignorable in some collations
            const bool lower = c >= 'a' && c <= 'z';
            out += c == 0 ? '\x01' : static_cast<char>(lower && ignoresCase ? c - 0x20 : c);
        } else if (c >= 0xC0 && c < 0x180 && kBase[c - 0xC0] != '\0' && kBase[c - 0xC0] != '.') {
            const bool lower = isLowerLatin(c);
            if (ignoresAccents) {
                const char base = kBase[c - 0xC0];
                out += lower && !ignoresCase ? static_cast<char>(base + 0x20) : base;
            } else {
                appendUtf8(out, lower && ignoresCase ? upperLatin(c) : c);
            }
        } else {
            // Signs × and ÷ compare as themselves; anything else here may not.
            if (!(c >= 0xC0 && c < 0x180 && kBase[c - 0xC0] == '.'))
                covered = false;
            appendUtf8(out, c);
        }
    }
    return covered;
}

} // namespace tallyra::search
