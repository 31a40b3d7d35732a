/*
 * Reads numbers strictly from text and writes figures with a decimal comma. Both parsers must
 * consume the whole text or they throw, quoting an excerpt of it. parseDecimal first copies the
 * text into a form with "." as separator; std::from_chars then converts it, independent of the
 * locale.
 */
#include "server/text/Numbers.h"

#include "server/text/Excerpt.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>

namespace tallyra::text {

void refuseDecimal(std::string_view text) {
    throw std::runtime_error("'" + excerpt(text) + "' não é um valor de ponto flutuante válido");
}

std::int64_t parseInteger(std::string_view text) {
    std::int64_t value = 0;
    std::string_view digits = text;
    // std::from_chars does not accept a leading "+".
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    // Read as 64 bits and then held to the 32-bit range: 2147483648 converts here but is refused
    // below.
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
        value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max())
        throw std::runtime_error("'" + excerpt(text) + "' não é um valor inteiro válido");
    return value;
}

double parseDecimal(std::string_view text) {
    // sign, digits, optional separator and digits, optional exponent; nothing else.
    std::string normalised;
    std::size_t i = 0;
    bool digits = false;
    // Never returns, since refuseDecimal throws; the double result only lets callers write "return
    // fail()".
    auto fail = [&]() -> double {
        refuseDecimal(text);
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        normalised += text[i++];
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        normalised += text[i++];
        digits = true;
    }
    if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
        // Only one separator is taken: "1.234,5" stops at the comma and is refused by the check
        // that all text was read.
        normalised += '.';
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            normalised += text[i++];
            digits = true;
        }
    }
    // Digits on either side are enough: ",5" and "5," pass, "-" and "," do not.
    if (!digits)
        return fail();
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        normalised += 'e';
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            normalised += text[i++];
        bool exponentDigits = false;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            normalised += text[i++];
            exponentDigits = true;
        }
        if (!exponentDigits)
            return fail();
    }
    if (i != text.size())
        return fail();
    double value = 0;
    // Skips a "+" for std::from_chars; normalised holds at least one digit by now, so index 0
    // exists.
    const char* begin = normalised.data() + (normalised[0] == '+' ? 1 : 0);
    const auto [end, ec] = std::from_chars(begin, normalised.data() + normalised.size(), value);
    // The form is already checked, so this catches values out of double's range, such as "1e999".
    if (ec != std::errc() || end != normalised.data() + normalised.size())
        return fail();
    return value;
}

std::string formatDecimal(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string out = text;
    // printf writes the C locale's separator; where that is a comma already, nothing changes.
    for (char& c : out)
        if (c == '.')
            c = ',';
    return out;
}

} // namespace tallyra::text
