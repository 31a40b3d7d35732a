#include "server/core/QuantityLimit.h"

#include "server/core/OperationError.h"
#include "server/text/Excerpt.h"

#include <cmath>
#include <cstdio>

namespace tallyra::events {

void QuantityLimit::check(double quantity, std::string_view asSent) const {
    const double limit = value();
    if (std::isfinite(quantity) && std::fabs(quantity) <= limit)
        return;
    throw tallyra::core::OperationError(
        tallyra::core::ErrorKind::InvalidInput,
        "Quantidade " + tallyra::text::excerpt(asSent) + " acima do limite de " +
            brazilianNumber(limit) + ": foi lido um código de barras no campo de quantidade?");
}

std::string brazilianNumber(double value) {
    char digits[64];
    std::snprintf(digits, sizeof digits, "%.3f", std::fabs(value));
    std::string text(digits);
    const std::size_t dot = text.find('.');
    std::string whole = text.substr(0, dot);
    std::string fraction = text.substr(dot + 1);
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    for (int i = static_cast<int>(whole.size()) - 3; i > 0; i -= 3)
        whole.insert(static_cast<std::size_t>(i), ".");
    const bool negative = value < 0 && (whole != "0" || !fraction.empty());
    return (negative ? "-" : "") + whole + (fraction.empty() ? "" : "," + fraction);
}

} // namespace tallyra::events
