#pragma once

#include <QString>

class QWidget;

namespace tallyra::collector {

// What an edit asks of the field editor besides its mode, value and title.
struct TOpcoesEdicao {
    // Placeholder of the text inputs; "Informe..." when empty.
    QString prompt;
    // "S" (exactly) makes an empty value unacceptable.
    QString obrigatorio;
    // The longest text the single-line edits take; 0 or less: no limit. A current value is
    // never cut to it.
    int tamanho = 0;
    // The screen the edit is for: the editor covers it while open (the active window when
    // none) and names it in its answer.
    QWidget* tela = nullptr;
};

} // namespace tallyra::collector
