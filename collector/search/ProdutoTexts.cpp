#include "collector/search/ProdutoTexts.h"

#include "collector/data/NumberText.h"

#include <cmath>

namespace tallyra::collector {

QString formatPreco(double value, const QLocale& locale) {
    // The C locale leaves the thousands out unless asked; the pattern always groups.
    QLocale grouped(locale);
    grouped.setNumberOptions(grouped.numberOptions() & ~QLocale::OmitGroupSeparator);
    // A value that rounds to zero is shown as zero, never as "-0,00".
    const double rounded = std::round(value * 100.0) / 100.0;
    return grouped.toString(rounded == 0.0 ? 0.0 : value, 'f', 2);
}

QString formatCodigo(qint64 value) {
    return productCodeText(value);
}

QString formatQtde(double value, const QLocale& locale) {
    return generalNumberText(value, locale);
}

std::optional<double> parseQtde(const QString& text, const QLocale& locale) {
    QLocale strict(locale);
    strict.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = strict.toDouble(text.trimmed(), &ok);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace tallyra::collector
