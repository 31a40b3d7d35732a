#include "collector/app/Principal.h"

#include "collector/editor/FrmEditar.h"

namespace tallyra::collector {

QPointer<TFrmPrincipal> FrmPrincipal;

TFrmPrincipal::TFrmPrincipal(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("FrmPrincipal"));
    setWindowTitle(QStringLiteral("Tallyra"));
    resize(360, 640);
}

TFrmPrincipal::~TFrmPrincipal() = default;

TFrmEditar& TFrmPrincipal::editor() {
    if (!m_editor) {
        // A window of its own, owned by this form: it lives as long as the main form.
        m_editor = new TFrmEditar(this);
        FrmEditar = m_editor;
    }
    return *m_editor;
}

void TFrmPrincipal::EditarCampo(const QString& modo, const QString& valor, const QString& titulo,
                                const TOpcoesEdicao& opcoes) {
    editor().Editar(modo, valor, titulo, opcoes);
}

} // namespace tallyra::collector
