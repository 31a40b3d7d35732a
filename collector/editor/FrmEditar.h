#pragma once

#include "collector/widgets/TOpcoesEdicao.h"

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
class TBackKey;
class VirtualKeyboard;

// The full-screen editor in which the user types one value for another screen. Editar opens it
// for one edit; a save that passes the required check closes it and answers with `editado`.
//
// Modes (`tipo`, compared exactly): "EDIT" single-line edit, "SENHA" masked edit, "MEMO" and
// "SERVIDOR" multi-line text, "DATA" date picker, "VALOR" amount typed on the keypad. Any other
// mode shows no input area and saves an empty value.
class TFrmEditar : public QWidget {
    Q_OBJECT
public:
    explicit TFrmEditar(QWidget* parent = nullptr);
    ~TFrmEditar() override;

    // Opens the editor for one edit: mode `modo` (kept as `tipo`), current value `valor`, title
    // `titulo`. The value goes into the mode's control: "VALOR" shows it as "#,##0.00" (a
    // number text is reformatted, anything else starts at zero); "DATA" reads it as
    // day/month/four-digit year (anything else starts at today). The editor covers opcoes.tela
    // and takes the taps of the app until it closes. An edit still open is replaced, and only
    // the newer one is answered.
    void Editar(const QString& modo, const QString& valor, const QString& titulo,
                const TOpcoesEdicao& opcoes = {});

    QString tipo;
    QString ind_campo_obrigatorio; // "S" (exactly) makes an empty value unacceptable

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

    // Event handlers, wired to the controls; public so a test can run them.
    void FormShow();                   // shows the input area of `tipo`, hides the others
    void img_salvarClick();            // required check, close, answer with the value
    void Label1Click(QObject* Sender); // any key label: TeclaNumero(Sender)
    void img_backspaceClick();         // TeclaBackspace()
    void imgVoltarClick();             // close without saving
    void FormKeyUp(QKeyEvent* event);  // the hardware Back key

    // Keypad routines of the amount in lbl_valor: the amount is a count of hundredths, a digit
    // key ("0" to "9", or "00") enters at the right, backspace drops the rightmost digit.
    // `Sender` is the tapped key; its "text" property is the key's value. An amount text that
    // is not of the "#,##0.00" kind is left as it is.
    void TeclaNumero(QObject* Sender);
    void TeclaBackspace();

    // The on-screen keyboard the Back key asks about; nullptr restores the platform's.
    void setVirtualKeyboard(VirtualKeyboard* keyboard);

    // The text a "DATA" value is written in: day/month/four-digit year, with the locale's
    // date separator.
    static QString dateFormat();

signals:
    // After the editor has closed (it is already hidden). `saved` is true only for a save that
    // passed the required check.
    void closed(bool saved);
    // The answer to the edit: the screen it was opened for (null when none, or gone since) and
    // the value saved, in the mode's text form. Follows `closed`.
    void editado(QWidget* tela, const QString& valor);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildTitleBar();
    QWidget* buildBoxedArea(const QString& areaName, QWidget* control);
    QWidget* buildValueArea();
    void setValue(const QString& valor, int tamanho);
    void showOver(QWidget* tela);
    void writeHundredths(const QString& digits);
    void closeEditor(bool saved, const QString& valor = QString());

    TBackKey* m_backKey = nullptr;
    VirtualKeyboard* m_keyboard = nullptr;
    QPointer<QWidget> m_tela; // the screen of the open edit
    bool m_closing = false;   // the close under way is the editor's own (save, back)
    quint64 m_showings = 0;   // tells one opening from the next
};

// The one editor of the app, set by the main form that makes it; cleared by itself when the
// editor is destroyed.
extern QPointer<TFrmEditar> FrmEditar;

} // namespace tallyra::collector
