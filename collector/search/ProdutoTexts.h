#pragma once

#include <optional>

#include <QLocale>
#include <QString>

namespace tallyra::collector {

// The number texts of a product row, with the device's separators (the locale given).

// A price in the "#,##0.00" form: thousands grouped, always two decimals
// (1234.5 -> "1.234,50" under pt_BR).
QString formatPreco(double value, const QLocale& locale = QLocale());

// A product code in the "#000000" form: zero-padded to at least six digits, never grouped
// (123 -> "000123"; 1234567 stays "1234567").
QString formatCodigo(qint64 value);

// A quantity in the plain general form: shortest decimal, the locale's decimal separator and
// no thousands separator (2 -> "2"; 2.5 -> "2,5" under pt_BR).
QString formatQtde(double value, const QLocale& locale = QLocale());

// Reads a quantity text back with the same settings; nothing when it is not a number.
std::optional<double> parseQtde(const QString& text, const QLocale& locale = QLocale());

} // namespace tallyra::collector
