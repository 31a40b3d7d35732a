#pragma once

#include "collector/widgets/TOpcoesEdicao.h"

#include <QPointer>
#include <QString>
#include <QWidget>

namespace tallyra::collector {

class TFrmEditar;

// The app's main form. It is never shown: it owns the app's single screens (the field editor,
// and the audit and camera screens the app's wiring makes), which live as long as it does.
class TFrmPrincipal : public QWidget {
    Q_OBJECT
public:
    explicit TFrmPrincipal(QWidget* parent = nullptr);
    ~TFrmPrincipal() override;

    // The field editor FrmEditar, made on first use as a window of this form.
    TFrmEditar& editor();

    // Opens the field editor for one edit (TFrmEditar::Editar); the answer is the editor's
    // `editado`.
    void EditarCampo(const QString& modo, const QString& valor, const QString& titulo,
                     const tallyra::collector::TOpcoesEdicao& opcoes);

private:
    QPointer<TFrmEditar> m_editor;
};

// The app's one main form, set by whoever creates it; cleared when it is destroyed.
extern QPointer<TFrmPrincipal> FrmPrincipal;

} // namespace tallyra::collector
