#pragma once

#include <QLocale>
#include <QString>

namespace tallyra::collector {

// A product code as it travels and is shown: at least six digits, zero-padded
// (7 -> "000007", 1234567 -> "1234567", -7 -> "-000007").
QString productCodeText(qint64 code);

// A number in the general form the server parses with its own regional settings: up to 15
// significant digits, no thousands separator, no trailing zeros, the locale's decimal
// separator (1.5 -> "1,5" under pt_BR). Values from 1E15 up and below 0.00001 use the
// exponent form ("1E15", "1,5E-7"); NaN and infinities give "NAN", "INF" and "-INF".
QString generalNumberText(double value, const QLocale& locale);

} // namespace tallyra::collector
