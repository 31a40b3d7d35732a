#pragma once

#include "server/contagem/ContagemPainel.h"

#include <QDialog>

class QCheckBox;
class QLabel;

namespace tallyra::app {

// "Aplicar contagem": what the apply will do before it is done: how many products change,
// the value at cost up and down, the products moved since their first count (to be counted
// again first), the counters whose handheld has not been heard from since their latest entry
// (it may hold entries made without network, which the apply would leave out: then the apply
// is offered as "Aplicar assim mesmo" and "Voltar" is the default), and the choice for the
// products never counted (their stock to 0 or kept).
class DlgAplicarContagem final : public QDialog {
    Q_OBJECT

public:
    DlgAplicarContagem(const tallyra::events::ContagemSessao& sessao,
                       const tallyra::events::ResumoAplicacao& resumo, std::int64_t movimentados,
                       const QString& semNoticias = QString(), QWidget* parent = nullptr);

    bool zerarNaoContados() const;

private:
    QLabel* lbl_resumo = nullptr;
    QLabel* lbl_semNoticias = nullptr; // only when some counter was not heard from
    QCheckBox* chk_zerar = nullptr;
};

} // namespace tallyra::app
