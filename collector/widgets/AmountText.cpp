#include "collector/widgets/AmountText.h"

#include <algorithm>
#include <cmath>

namespace tallyra::collector {

namespace {

bool onlyDigits(QStringView text) {
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

} // namespace

QString formatHundredths(QStringView digits, const QLocale& locale) {
    if (!onlyDigits(digits))
        return {};
    qsizetype first = 0;
    while (first < digits.size() - 1 && digits[first] == u'0')
        ++first;
    QString plain = digits.mid(first).toString();
    if (plain.size() < 3)
        plain = QString(3 - plain.size(), u'0') + plain;

    // Regrouping the integer digits here, instead of formatting a double, keeps amounts of any
    // length exact and the groups at three digits whatever the locale's own grouping rule.
    const QStringView integer = QStringView(plain).first(plain.size() - 2);
    const QString group = locale.groupSeparator();
    QString out;
    out.reserve(plain.size() + plain.size() / 3 + 1);
    for (qsizetype i = 0; i < integer.size(); ++i) {
        if (i > 0 && (integer.size() - i) % 3 == 0)
            out += group;
        out += integer[i];
    }
    out += locale.decimalPoint();
    out += QStringView(plain).last(2);
    return out;
}

QString formatAmount(double value, const QLocale& locale) {
    if (!std::isfinite(value))
        return {};
    QString digits = QString::number(std::fabs(value), 'f', 2);
    digits.remove(u'.');
    QString text = formatHundredths(digits, locale);
    // A value that rounds to zero is shown without a sign.
    const bool nonZero =
        std::any_of(digits.cbegin(), digits.cend(), [](QChar c) { return c != u'0'; });
    if (std::signbit(value) && nonZero)
        text.prepend(locale.negativeSign());
    return text;
}

std::optional<double> parseAmount(const QString& text, const QLocale& locale) {
    bool ok = false;
    const double value = locale.toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace tallyra::collector
