#include "collector/app/Principal.h"

#include "collector/editor/FrmEditar.h"
#include "collector/widgets/AmountText.h"

#include <utility>

#include <QApplication>
#include <QDate>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace tallyra::collector {

QPointer<TFrmPrincipal> FrmPrincipal;

namespace {

const QSize kPhoneSize(360, 640);

void setPrompt(const QString& prompt) {
    const QString text = prompt.isEmpty() ? QStringLiteral("Informe...") : prompt;
    FrmEditar->edt_texto->setPlaceholderText(text);
    FrmEditar->edt_senha->setPlaceholderText(text);
    FrmEditar->m_memo->setPlaceholderText(prompt);
}

void setLength(QLineEdit* edit, int tamanho, const QString& valor) {
    edit->setMaxLength(tamanho > 0 ? qMax<int>(tamanho, valor.size()) : 32767);
    edit->setText(valor);
}

void setCurrentValue(const QString& tipo, const QString& valor, int tamanho) {
    if (tipo == u"EDIT") {
        setLength(FrmEditar->edt_texto, tamanho, valor);
    } else if (tipo == u"SENHA") {
        setLength(FrmEditar->edt_senha, tamanho, valor);
    } else if (tipo == u"MEMO" || tipo == u"SERVIDOR") {
        FrmEditar->m_memo->setPlainText(valor);
    } else if (tipo == u"DATA") {
        const QDate date = QDate::fromString(valor.trimmed(), TFrmEditar::dateFormat());
        FrmEditar->dt_data->setDate(date.isValid() ? date : QDate::currentDate());
    } else if (tipo == u"VALOR") {
        // The keypad carries on from the shown amount, so it must be in the two-decimal form.
        const std::optional<double> amount = parseAmount(valor);
        FrmEditar->lbl_valor->setText(formatAmount(amount ? *amount : 0.0));
    }
}

// The editor covers the screen it edits for: the whole display on a phone, the caller's window
// where windows have a size of their own.
void showOver(QObject* objeto) {
#ifdef Q_OS_ANDROID
    Q_UNUSED(objeto);
    FrmEditar->showMaximized();
#else
    QWidget* caller = nullptr;
    if (auto* widget = qobject_cast<QWidget*>(objeto))
        caller = widget->window();
    if (!caller || !caller->isVisible() || caller == FrmEditar)
        caller = QApplication::activeWindow();
    if (caller && caller != FrmEditar && caller->isVisible())
        FrmEditar->setGeometry(caller->geometry());
    else if (!FrmEditar->isVisible())
        FrmEditar->resize(kPhoneSize);
    FrmEditar->show();
#endif
    FrmEditar->raise();
    FrmEditar->activateWindow();
}

} // namespace

TFrmPrincipal::TFrmPrincipal(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("FrmPrincipal"));
    setWindowTitle(QStringLiteral("Tallyra"));
    resize(kPhoneSize);
}

TFrmPrincipal::~TFrmPrincipal() = default;

void TFrmPrincipal::EditarCampo(QObject* objeto, const QString& tipo, const QString& titulo,
                                const QString& prompt, const QString& obrigatorio,
                                const QString& valor, int tamanho, TNotifyEvent callback) {
    ensureEditor();

    // A newer edit replaces one still open: only its own callback will run.
    m_callback = std::move(callback);
    m_objeto = objeto;
    m_hadObjeto = objeto != nullptr;

    FrmEditar->tipo = tipo;
    FrmEditar->ind_campo_obrigatorio = obrigatorio;
    FrmEditar->obj = objeto;
    FrmEditar->lbl_titulo->setText(titulo);
    setPrompt(prompt);
    setCurrentValue(tipo, valor, tamanho);

    // Showing runs the editor's own arrangement of its input areas; an editor already on
    // screen is rearranged for the new mode here.
    if (FrmEditar->isVisible())
        FrmEditar->FormShow();
    showOver(objeto);
}

void TFrmPrincipal::ensureEditor() {
    if (!FrmEditar) {
        // A window of its own, owned by this form: it lives as long as the main form.
        FrmEditar = new TFrmEditar(this);
    }
    // The screen under the editor takes no taps until the editor has closed.
    if (!FrmEditar->isVisible())
        FrmEditar->setWindowModality(Qt::ApplicationModal);
    connect(FrmEditar, &TFrmEditar::closed, this, &TFrmPrincipal::editorClosed,
            Qt::UniqueConnection);
}

void TFrmPrincipal::editorClosed(bool saved) {
    TNotifyEvent callback = std::exchange(m_callback, {});
    if (!saved || !callback)
        return;
    if (m_hadObjeto && !m_objeto)
        return; // the screen that asked is gone
    callback(m_objeto.data());
}

} // namespace tallyra::collector
