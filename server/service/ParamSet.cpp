/*
 * Turns a request's form body and query string into one list of named text values, and reads them
 * back as text, integers or decimals. parse() splits the pairs, decodes each half and trims the
 * value, then adds the declared names that were not sent. The typed getters all go through
 * asText(), so a name that was neither sent nor declared throws, while an empty value or the word
 * null reads as zero.
 */
#include "server/service/ParamSet.h"

#include "server/text/CaseInsensitive.h"
#include "server/text/Numbers.h"
#include "server/text/Utf8.h"

#include <stdexcept>

namespace tallyra::service {

namespace {

// Blanks and control characters at either end are not part of a value.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
        s.remove_suffix(1);
    return s;
}

// Returns -1 for a character that is not a hex digit, which percentDecode() turns into a
// BadRequest.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isNullWord(std::string_view s) {
    return tallyra::text::equalsIgnoreCase(s, "null");
}

} // namespace

std::string percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // Both digits must exist: in "a%2" the escape starts at 1 and 1 + 2 reaches the size
            // 3, so it is refused.
            if (i + 2 >= text.size())
                throw BadRequest("Requisição inválida: escape % incompleto");
            const int hi = hexValue(text[i + 1]);
            const int lo = hexValue(text[i + 2]);
            if (hi < 0 || lo < 0)
                throw BadRequest("Requisição inválida: escape % malformado");
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += c;
        }
    }
    // Checked on the whole decoded text because one character may span several escapes: "%C3%A3"
    // becomes the bytes 195 and 163, valid only together.
    if (!tallyra::text::isValidUtf8(out))
        throw BadRequest("Requisição inválida: texto fora do padrão UTF-8");
    return out;
}

ParamSet ParamSet::parse(std::string_view body, std::string_view query,
                         const std::vector<std::string>& declared) {
    ParamSet set;
    auto addPairs = [&](std::string_view text) {
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t end = text.find('&', start);
            if (end == std::string_view::npos)
                end = text.size();
            // Pairs are split before decoding, so an escaped separator stays in the value:
            // "a=1%262" gives "1&2".
            const std::string_view pair = text.substr(start, end - start);
            start = end + 1;
            if (pair.empty())
                continue;
            const std::size_t eq = pair.find('=');
            std::string name = percentDecode(pair.substr(0, eq));
            std::string value =
                eq == std::string_view::npos ? std::string() : percentDecode(pair.substr(eq + 1));
            // Names compare without regard to case, so "Qty=3&qty=7" keeps 3.
            if (set.contains(name))
                continue; // the first value of a repeated name wins
            set.m_items.emplace_back(std::move(name), std::string(trimmed(value)));
        }
    };
    // The body goes first, so its values win over the query's.
    addPairs(body);
    addPairs(query);
    for (const auto& name : declared)
        if (!set.contains(name))
            set.m_items.emplace_back(name, std::string());
    return set;
}

// The pointer refers to the stored value, so it is good only while the set lives and its items
// stay unchanged.
const std::string* ParamSet::find(std::string_view name) const {
    for (const auto& [n, v] : m_items)
        if (tallyra::text::equalsIgnoreCase(n, name))
            return &v;
    return nullptr;
}

bool ParamSet::contains(std::string_view name) const {
    return find(name) != nullptr;
}

std::string ParamSet::asText(std::string_view name) const {
    const std::string* value = find(name);
    if (!value)
        throw std::runtime_error("Invalid RESTDWParam");
    return *value;
}

std::int64_t ParamSet::asInteger(std::string_view name) const {
    const std::string value = asText(name);
    if (value.empty() || isNullWord(value))
        return 0;
    return tallyra::text::parseInteger(value);
}

double ParamSet::asNumber(std::string_view name) const {
    std::string value = asText(name);
    if (value.empty() || isNullWord(value))
        return 0;
    // A D in either case stands for the decimal point: "12D5" is parsed as 12.5.
    for (char& c : value)
        if (c == 'D' || c == 'd')
            c = '.';
    try {
        return tallyra::text::parseDecimal(value);
    } catch (const std::runtime_error&) {
        // find() cannot return null here, since asText() has already found the name.
        tallyra::text::refuseDecimal(*find(name)); // named as it was sent
    }
}

} // namespace tallyra::service
