/*
 * Makes the texts for product codes and numbers. For numbers, to_chars does the only rounding, its
 * output is split into significant digits and a decimal exponent, and the text is put together
 * again from those two, so the choice between plain and exponent form is made on the rounded
 * value.
 */
#include "collector/data/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace tallyra::collector {

QString productCodeText(qint64 code) {
    // Negating in unsigned arithmetic also covers the lowest qint64, whose magnitude does not fit
    // the signed type. The sign is added after padding, so it takes none of the six places.
    const quint64 magnitude =
        code < 0 ? 0 - static_cast<quint64>(code) : static_cast<quint64>(code);
    const QString digits = QStringLiteral("%1").arg(magnitude, 6, 10, QChar('0'));
    return code < 0 ? QStringLiteral("-") + digits : digits;
}

QString generalNumberText(double value, const QLocale& locale) {
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // Negative zero compares equal too, so it loses its sign.
    if (value == 0)
        return QStringLiteral("0");

    // Fifteen significant digits, rounded once; to_chars ignores the C locale, so the
    // separator below is the only regional choice in the text.
    char buffer[64];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
    const std::string text(buffer, ec == std::errc() ? end : buffer);
    const auto ePos = text.find('e');
    const bool negative = text.front() == '-';
    std::string digits;
    for (std::size_t i = negative ? 1 : 0; i < ePos; ++i) {
        if (text[i] != '.')
            digits += text[i];
    }
    const int exponent = std::atoi(text.c_str() + ePos + 1);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    const QString separator = locale.decimalPoint();
    QString result = negative ? QStringLiteral("-") : QString();
    // 999999999999999.9 rounds to 1 with exponent 15 and so comes out as "1E15".
    if (exponent >= 15 || exponent < -5) {
        result += QChar(digits[0]);
        if (digits.size() > 1)
            result += separator + QString::fromLatin1(digits.substr(1));
        result += QStringLiteral("E") + QString::number(exponent);
    } else if (exponent >= 0) {
        // 1200 has digits "12" and exponent 3, so two zeros are appended; 1234.5 has "12345" and
        // is split after the fourth digit.
        const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= whole) {
            result += QString::fromLatin1(digits) + QString(int(whole - digits.size()), QChar('0'));
        } else {
            result += QString::fromLatin1(digits.substr(0, whole)) + separator +
                      QString::fromLatin1(digits.substr(whole));
        }
    } else {
        // 0.00012 has digits "12" and exponent -4, which puts three zeros after the separator.
        result += QStringLiteral("0") + separator + QString(-exponent - 1, QChar('0')) +
                  QString::fromLatin1(digits);
    }
    return result;
}

} // namespace tallyra::collector
