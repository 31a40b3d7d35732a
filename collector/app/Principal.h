#pragma once

#include <functional>

#include <QPointer>
#include <QString>
#include <QWidget>

namespace tallyra::collector {

// A screen's reaction to an edit; `Sender` is the object the edit was for.
using TNotifyEvent = std::function<void(QObject* Sender)>;

// The app's main form. Screens open the field editor through it.
class TFrmPrincipal : public QWidget {
    Q_OBJECT
public:
    explicit TFrmPrincipal(QWidget* parent = nullptr);
    ~TFrmPrincipal() override;

    // Opens the field editor FrmEditar (creating it the first time) in mode `tipo` over the
    // calling screen, titled `titulo`, with `valor` as the current value and `obrigatorio` as
    // its required flag ("S"). `prompt` is the placeholder of the text inputs (their own
    // "Informe..." when empty). `tamanho` is the longest text the single-line edits take; 0 or
    // less means no limit, and a current value is never cut to it.
    //
    // When the user saves, the editor writes the value into the text of `objeto` (a QLabel) and
    // closes; `callback` then runs with `objeto` as Sender. Leaving without saving runs nothing,
    // and neither does an edit abandoned by a newer call or one whose `objeto` has been
    // destroyed meanwhile.
    //
    // A "VALOR" value is shown as "#,##0.00": a number text is reformatted, anything else starts
    // at zero. A "DATA" value is read as day/month/four-digit year; anything else starts at today.
    void EditarCampo(QObject* objeto, const QString& tipo, const QString& titulo,
                     const QString& prompt, const QString& obrigatorio, const QString& valor,
                     int tamanho, TNotifyEvent callback);

private:
    void ensureEditor();
    void editorClosed(bool saved);

    TNotifyEvent m_callback;
    QPointer<QObject> m_objeto;
    bool m_hadObjeto = false;
};

// The app's one main form, set by whoever creates it; cleared when it is destroyed.
extern QPointer<TFrmPrincipal> FrmPrincipal;

} // namespace tallyra::collector
