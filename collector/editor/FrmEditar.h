#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QDateEdit;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;

namespace tallyra::collector {

class TapLabel;
class VirtualKeyboard;

// The full-screen editor in which the user types one value for another screen. A launcher
// (TFrmPrincipal::EditarCampo) sets the three fields below, the title and the current value,
// then shows it; a save writes the value into the text of `obj` when that is a label and closes.
//
// Modes (`tipo`, compared exactly): "EDIT" single-line edit, "SENHA" masked edit, "MEMO" and
// "SERVIDOR" multi-line text, "DATA" date picker, "VALOR" amount typed on the keypad. Any other
// mode shows no input area and saves an empty value.
//
// The keypad routines act on the global FrmEditar, so the editor the keypad belongs to must be
// that instance.
class TFrmEditar : public QWidget {
    Q_OBJECT
public:
    explicit TFrmEditar(QWidget* parent = nullptr);
    ~TFrmEditar() override;

    QString tipo;
    QString ind_campo_obrigatorio; // "S" (exactly) makes an empty value unacceptable
    QPointer<QObject> obj;         // receives the value when it is a QLabel; not owned

    // Title bar.
    QFrame* Rectangle1 = nullptr;
    QToolButton* imgVoltar = nullptr;
    QLabel* lbl_titulo = nullptr;
    QToolButton* img_salvar = nullptr;

    // Input areas, one shown at a time, and their controls.
    QWidget* layout_edit = nullptr;
    QLineEdit* edt_texto = nullptr;
    QWidget* layout_senha = nullptr;
    QLineEdit* edt_senha = nullptr;
    QWidget* layout_memo = nullptr;
    QPlainTextEdit* m_memo = nullptr;
    QWidget* layout_data = nullptr;
    QDateEdit* dt_data = nullptr;
    QWidget* layout_valor = nullptr;
    QLabel* lbl_valor = nullptr;

    // Keypad: "7" "8" "9" / "4" "5" "6" / "1" "2" "3" / "00" "0" backspace.
    TapLabel* Label1 = nullptr;
    TapLabel* Label2 = nullptr;
    TapLabel* Label3 = nullptr;
    TapLabel* Label4 = nullptr;
    TapLabel* Label5 = nullptr;
    TapLabel* Label6 = nullptr;
    TapLabel* Label7 = nullptr;
    TapLabel* Label8 = nullptr;
    TapLabel* Label9 = nullptr;
    TapLabel* Label10 = nullptr;
    TapLabel* Label11 = nullptr;
    QToolButton* img_backspace = nullptr;

    // Event handlers, wired to the controls; public so a launcher or a test can run them.
    void FormShow();                   // shows the input area of `tipo`, hides the others
    void img_salvarClick();            // required check, write into `obj`, close
    void Label1Click(QObject* Sender); // any key label: TeclaNumero(Sender)
    void img_backspaceClick();         // TeclaBackspace()
    void imgVoltarClick();             // close without saving
    void FormKeyUp(QKeyEvent* event);  // the hardware Back key

    // The on-screen keyboard the Back key asks about; nullptr restores the platform's.
    void setVirtualKeyboard(VirtualKeyboard* keyboard);

    // The text a "DATA" value is written in: day/month/four-digit year, with the locale's
    // date separator.
    static QString dateFormat();

signals:
    // After the editor has closed (it is already hidden). `saved` is true only for a save that
    // passed the required check.
    void closed(bool saved);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void buildTitleBar();
    QWidget* buildBoxedArea(const QString& areaName, QWidget* control);
    QWidget* buildValueArea();
    void closeEditor(bool saved);

    VirtualKeyboard* m_keyboard = nullptr;
    bool m_closing = false; // the close under way is the editor's own (save, back)
    quint64 m_showings = 0; // tells one opening from the next
};

// The one editor of the app; cleared by itself when the editor is destroyed.
extern QPointer<TFrmEditar> FrmEditar;

// Keypad routines of FrmEditar's amount: the amount is a count of hundredths, a digit key
// ("0" to "9", or "00") enters at the right, backspace drops the rightmost digit. `Sender` is the
// tapped key; its "text" property is the key's value. An amount text that is not of the
// "#,##0.00" kind is left as it is.
void TeclaNumero(QObject* Sender);
void TeclaBackspace();

} // namespace tallyra::collector
