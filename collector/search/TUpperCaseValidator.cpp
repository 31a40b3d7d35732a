#include "collector/search/TUpperCaseValidator.h"

namespace tallyra::collector {

QValidator::State TUpperCaseValidator::validate(QString& input, int& pos) const {
    Q_UNUSED(pos);
    // Upper-casing keeps the length of the letters Portuguese uses (ç -> Ç, ã -> Ã), so the
    // cursor stays where it was.
    const QString upper = input.toUpper();
    if (upper.size() == input.size())
        input = upper;
    return Acceptable;
}

} // namespace tallyra::collector
