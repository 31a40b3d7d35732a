#pragma once

#include "server/events/ContagemPainel.h"

#include <QDialog>

class QCheckBox;
class QLabel;

namespace tallyra::app {

// "Aplicar contagem": what the apply will do before it is done: how many products change,
// the value at cost up and down, the products moved since their first count (to be counted
// again first), and the choice for the products never counted (their stock to 0 or kept).
class DlgAplicarContagem final : public QDialog {
    Q_OBJECT

public:
    DlgAplicarContagem(const tallyra::events::ContagemSessao& sessao,
                       const tallyra::events::ResumoAplicacao& resumo, std::int64_t movimentados,
                       QWidget* parent = nullptr);

    bool zerarNaoContados() const;

private:
    QLabel* lbl_resumo = nullptr;
    QCheckBox* chk_zerar = nullptr;
};

} // namespace tallyra::app
