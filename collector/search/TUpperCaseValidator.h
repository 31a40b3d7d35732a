#pragma once

#include <QValidator>

namespace tallyra::collector {

// Turns the letters typed into an edit into capitals as they are typed.
class TUpperCaseValidator final : public QValidator {
    Q_OBJECT

public:
    using QValidator::QValidator;

    State validate(QString& input, int& pos) const override;
};

} // namespace tallyra::collector
