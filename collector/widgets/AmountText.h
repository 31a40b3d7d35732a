#pragma once

#include <optional>

#include <QLocale>
#include <QString>
#include <QStringView>

namespace tallyra::collector {

// Amounts on screen read "#,##0.00": the locale's grouping separator between groups of three
// integer digits, at least one integer digit, the locale's decimal point and two decimals.

// A count of hundredths given as decimal digits, of any length (leading zeros allowed), in
// that form. Answers an empty text when `digits` is empty or holds anything but 0-9.
QString formatHundredths(QStringView digits, const QLocale& locale = QLocale());

// A number in that form, rounded to two decimals. Empty for NaN and infinities.
QString formatAmount(double value, const QLocale& locale = QLocale());

// Reads a number as the screens show it, with the locale's decimal point and with or without
// its grouping separator ("1.234,56" and "1234,56" under pt_BR). Surrounding blanks are ignored.
std::optional<double> parseAmount(const QString& text, const QLocale& locale = QLocale());

} // namespace tallyra::collector
