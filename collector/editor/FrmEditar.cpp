/*
 * Runs one edit at a time in a full-screen form that swaps its input area by mode. Editar stores
 * the mode first, because setValue, FormShow and img_salvarClick all branch on `tipo`, then fills
 * the matching control and shows the window. Save and back both end in closeEditor, which hides
 * the form before it emits its signals; a close by the window system goes through closeEvent
 * instead and is announced later through the event queue. In the amount mode the label text is
 * itself the state: each key turns it into digits, changes them and formats them again.
 */
#include "collector/editor/FrmEditar.h"

#include "collector/editor/VirtualKeyboard.h"
#include "collector/widgets/AmountText.h"
#include "collector/widgets/Marca.h"
#include "collector/widgets/Pictures.h"
#include "collector/widgets/ShowMessage.h"
#include "collector/widgets/TBackKey.h"
#include "collector/widgets/TapLabel.h"

#include <array>
#include <optional>

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QDateEdit>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace tallyra::collector {

QPointer<TFrmEditar> FrmEditar;

namespace {

// The same grey as the key labels in kStyle, so the drawn backspace icon matches the digits around
// it.
const QColor kKeyColor(0xFF4B4B4B);
// Used by showOver when there is no visible window to cover and the editor is not on screen yet.
const QSize kPhoneSize(360, 640);

// Sizes are logical pixels, so the screen keeps its proportions on any density.
const char* const kStyle = R"(
QFrame#Rectangle1 { background: @marca; }
QLabel#lbl_titulo { color: #FFFFFF; font-size: 18px; font-weight: 600; background: transparent; }
QToolButton#imgVoltar, QToolButton#img_salvar {
    border: none; border-radius: 20px; background: transparent; }
QToolButton#imgVoltar:pressed, QToolButton#img_salvar:pressed { background: rgba(255, 255, 255, 46); }
QFrame[box="true"] { background: #FCFCFC; border: 1px solid #E8E8E8; border-radius: 4px; }
QLineEdit#edt_texto { font-size: 18px; color: @marca; background: transparent; border: none; }
QLineEdit#edt_senha { font-size: 16px; color: #323232; background: transparent; border: none; }
QPlainTextEdit#m_memo { font-size: 18px; color: @marca; background: transparent; border: none; }
QDateEdit#dt_data { font-size: 18px; color: #323232; background: transparent; border: none; }
QLabel#lbl_valor { font-size: 28px; color: #4B4B4B; }
QFrame#valor_linha { background: #E8E8E8; border: none; }
QLabel[key="true"] { font-size: 36px; color: #4B4B4B; border-radius: 12px; }
QLabel[key="true"][pressed="true"] { background: #E6ECF6; }
QToolButton#img_backspace { border: none; border-radius: 12px; background: transparent; }
QToolButton#img_backspace:pressed { background: #E6ECF6; }
)";

// Every "." and "," goes, and the locale's own separators too, leaving the count of hundredths.
QString amountDigits(QString shown) {
    // This works because the shown amount has exactly two decimals: "1.234,50" gives "123450",
    // that many hundredths. A text such as "12,5" would give "125" and be taken for 1.25. The
    // locale's separators are removed as well because some locales group with a character that is
    // neither "." nor ",", such as a no-break space.
    const QLocale locale;
    shown.remove(u'.');
    shown.remove(u',');
    shown.remove(locale.groupSeparator());
    shown.remove(locale.decimalPoint());
    return shown;
}

// The limit must be set before the text, since QLineEdit cuts what it is given to the current
// limit. It is never below the length of the value, so an existing value opens whole: with
// `tamanho` 10 and a value of 14 characters the limit becomes 14. Zero or less means no limit of
// the caller's own, and 32767 is QLineEdit's default; setting it also clears the limit left by the
// previous edit.
void setLength(QLineEdit* edit, int tamanho, const QString& valor) {
    edit->setMaxLength(tamanho > 0 ? qMax<int>(tamanho, valor.size()) : 32767);
    edit->setText(valor);
}

} // namespace

// Builds all the input areas once; later edits only show, hide and refill them. The form is a
// window of its own even when it has a parent.
TFrmEditar::TFrmEditar(QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_keyboard(&VirtualKeyboard::platform()) {
    setObjectName(QStringLiteral("FrmEditar"));
    setWindowTitle(QStringLiteral("Editar"));
    // kStyle holds "@marca" marks, which are not Qt style syntax, so it has to pass through
    // marca::estilo before Qt reads it.
    setStyleSheet(marca::estilo(QString::fromUtf8(kStyle)));
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::white);
    setPalette(background);
    setAutoFillBackground(true);
    resize(360, 640);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    buildTitleBar();
    column->addWidget(Rectangle1);

    edt_texto = new QLineEdit;
    edt_texto->setObjectName(QStringLiteral("edt_texto"));
    edt_texto->setAlignment(Qt::AlignCenter);
    edt_texto->setPlaceholderText(QStringLiteral("Informe..."));
    // Only a hint for the on-screen keyboard: a hardware keyboard or a paste can still put other
    // characters here, and saving does not check for them.
    edt_texto->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    edt_texto->setMinimumHeight(48);
    layout_edit = buildBoxedArea(QStringLiteral("layout_edit"), edt_texto);

    edt_senha = new QLineEdit;
    edt_senha->setObjectName(QStringLiteral("edt_senha"));
    edt_senha->setEchoMode(QLineEdit::Password);
    edt_senha->setPlaceholderText(QStringLiteral("Informe..."));
    edt_senha->setMinimumHeight(48);
    layout_senha = buildBoxedArea(QStringLiteral("layout_senha"), edt_senha);

    m_memo = new QPlainTextEdit;
    m_memo->setObjectName(QStringLiteral("m_memo"));
    m_memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_memo->setWordWrapMode(QTextOption::WordWrap);
    m_memo->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_memo->setFixedHeight(180);
    layout_memo = buildBoxedArea(QStringLiteral("layout_memo"), m_memo);

    dt_data = new QDateEdit(QDate::currentDate());
    dt_data->setObjectName(QStringLiteral("dt_data"));
    dt_data->setCalendarPopup(true);
    dt_data->setDisplayFormat(dateFormat());
    dt_data->setAlignment(Qt::AlignCenter);
    dt_data->setMinimumHeight(48);
    layout_data = buildBoxedArea(QStringLiteral("layout_data"), dt_data);

    layout_valor = buildValueArea();

    for (QWidget* area : {layout_edit, layout_senha, layout_memo, layout_data})
        column->addWidget(area);
    // The keypad takes all the height below the title bar; the other areas keep theirs and
    // leave the rest empty.
    column->addWidget(layout_valor, 1);
    column->addStretch(0);

    connect(imgVoltar, &QToolButton::clicked, this, &TFrmEditar::imgVoltarClick);
    connect(img_salvar, &QToolButton::clicked, this, &TFrmEditar::img_salvarClick);
    connect(img_backspace, &QToolButton::clicked, this, &TFrmEditar::img_backspaceClick);
    // Enter (the keypad's "OK", a keyboard's Return) saves as the save icon does.
    connect(edt_texto, &QLineEdit::returnPressed, this, &TFrmEditar::img_salvarClick);
    // The multi-line input has no such link, so Return there starts a new line and only the save
    // icon saves.
    connect(edt_senha, &QLineEdit::returnPressed, this, &TFrmEditar::img_salvarClick);
    for (TapLabel* key :
         {Label1, Label2, Label3, Label4, Label5, Label6, Label7, Label8, Label9, Label10, Label11})
        connect(key, &TapLabel::clicked, this, [this, key] { Label1Click(key); });

    // Text inputs keep the keys they are given, the Back key included; the form sees it first.
    m_backKey = new TBackKey(this, [this](QKeyEvent* event) { FormKeyUp(event); });
    // Has to run after every area is built, since findChildren sees only the widgets that exist
    // now. An input added to the form later needs its own watch call.
    for (QWidget* input : findChildren<QWidget*>()) {
        if (input->focusPolicy() != Qt::NoFocus)
            m_backKey->watch(input);
    }

    // `tipo` is still empty here, so this hides every area until Editar chooses a mode.
    FormShow();
}

// The widgets go with Qt's parent tree. m_keyboard is not deleted, because the editor does not own
// it; whoever passes one in must keep it alive while the editor can use it.
TFrmEditar::~TFrmEditar() = default;

void TFrmEditar::Editar(const QString& modo, const QString& valor, const QString& titulo,
                        const TOpcoesEdicao& opcoes) {
    // Calling this during an open edit overwrites the mode, the required flag and the target
    // screen, which is why the earlier edit gets no answer. Modality is set only while hidden, as
    // Qt ignores a change on a visible window; an editor already on screen has it from its first
    // opening.
    tipo = modo;
    ind_campo_obrigatorio = opcoes.obrigatorio;
    m_tela = opcoes.tela;
    lbl_titulo->setText(titulo);
    const QString prompt = opcoes.prompt.isEmpty() ? QStringLiteral("Informe...") : opcoes.prompt;
    edt_texto->setPlaceholderText(prompt);
    edt_senha->setPlaceholderText(prompt);
    m_memo->setPlaceholderText(opcoes.prompt);
    setValue(valor, opcoes.tamanho);

    // The screen underneath takes no taps until the editor has closed. Showing runs the
    // arrangement of the input areas; an editor already on screen is rearranged here.
    if (isVisible())
        FormShow();
    else
        setWindowModality(Qt::ApplicationModal);
    showOver(opcoes.tela);
}

// Fills only the control of the current mode; the others keep what an earlier edit left, which
// does no harm while they are hidden and unread. An unknown mode matches no branch and changes
// nothing.
void TFrmEditar::setValue(const QString& valor, int tamanho) {
    if (tipo == u"EDIT") {
        setLength(edt_texto, tamanho, valor);
    } else if (tipo == u"SENHA") {
        setLength(edt_senha, tamanho, valor);
    } else if (tipo == u"MEMO" || tipo == u"SERVIDOR") {
        m_memo->setPlainText(valor);
    } else if (tipo == u"DATA") {
        // The text must match dateFormat(), the format the save writes, so a saved date reads back
        // as the same day. An empty or unreadable text opens on today.
        const QDate date = QDate::fromString(valor.trimmed(), dateFormat());
        dt_data->setDate(date.isValid() ? date : QDate::currentDate());
    } else if (tipo == u"VALOR") {
        // The keypad carries on from the shown amount, so it must be in the two-decimal form.
        const std::optional<double> amount = parseAmount(valor);
        // An unreadable amount starts at zero. The label always gets formatted text, never the
        // caller's own, because the keypad reads its digits back from it.
        lbl_valor->setText(formatAmount(amount ? *amount : 0.0));
    }
}

// The editor covers the screen it edits for: the whole display on a phone, the caller's window
// where windows have a size of their own.
void TFrmEditar::showOver(QWidget* tela) {
#ifdef Q_OS_ANDROID
    Q_UNUSED(tela);
    showMaximized();
#else
    // `tela` may be a widget inside a window, so its top-level window is used. When that is
    // absent, hidden or the editor itself, the active window stands in; since that can also be the
    // editor, the next test checks again. An open editor with no window to cover keeps its present
    // geometry.
    QWidget* caller = tela ? tela->window() : nullptr;
    if (!caller || !caller->isVisible() || caller == this)
        caller = QApplication::activeWindow();
    if (caller && caller != this && caller->isVisible())
        setGeometry(caller->geometry());
    else if (!isVisible())
        resize(kPhoneSize);
    show();
#endif
    // An editor that was already open gets nothing new from show(), so it is brought to the front
    // explicitly.
    raise();
    activateWindow();
}

void TFrmEditar::buildTitleBar() {
    Rectangle1 = new QFrame(this);
    Rectangle1->setObjectName(QStringLiteral("Rectangle1"));
    Rectangle1->setFixedHeight(48);

    imgVoltar = pictures::iconButton(QStringLiteral("imgVoltar"),
                                     pictures::icon(pictures::backArrow, Qt::white), 24, 44,
                                     QStringLiteral("Voltar"), Rectangle1);
    img_salvar = pictures::iconButton(QStringLiteral("img_salvar"),
                                      pictures::icon(pictures::check, Qt::white), 24, 44,
                                      QStringLiteral("Salvar"), Rectangle1);
    lbl_titulo = new QLabel(QStringLiteral("Título"), Rectangle1);
    lbl_titulo->setObjectName(QStringLiteral("lbl_titulo"));
    lbl_titulo->setAlignment(Qt::AlignCenter);

    auto* row = new QHBoxLayout(Rectangle1);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(0);
    row->addWidget(imgVoltar);
    row->addWidget(lbl_titulo, 1);
    row->addWidget(img_salvar);
}

// Wraps a control in a framed box inside a named area and returns the area, which is what FormShow
// shows or hides. The control is made without a parent and is owned by the box from here on.
QWidget* TFrmEditar::buildBoxedArea(const QString& areaName, QWidget* control) {
    auto* area = new QWidget(this);
    area->setObjectName(areaName);
    // Boxed areas keep their own height; the room below the box stays empty.
    area->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* areaLayout = new QVBoxLayout(area);
    areaLayout->setContentsMargins(20, 20, 20, 0);

    auto* box = new QFrame(area);
    // The frame rule in kStyle selects on this property. It is set before the widget is first
    // shown, since Qt does not restyle a widget by itself when a dynamic property changes later.
    box->setProperty("box", true);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(10, 4, 10, 4);
    control->setParent(box);
    boxLayout->addWidget(control);
    areaLayout->addWidget(box);
    return area;
}

QWidget* TFrmEditar::buildValueArea() {
    auto* area = new QWidget(this);
    area->setObjectName(QStringLiteral("layout_valor"));
    auto* areaLayout = new QVBoxLayout(area);
    areaLayout->setContentsMargins(20, 24, 20, 20);
    areaLayout->setSpacing(12);

    lbl_valor = new QLabel(QStringLiteral("0,00"), area);
    lbl_valor->setObjectName(QStringLiteral("lbl_valor"));
    lbl_valor->setAlignment(Qt::AlignCenter);
    lbl_valor->setMinimumHeight(64);
    areaLayout->addWidget(lbl_valor);

    auto* line = new QFrame(area);
    line->setObjectName(QStringLiteral("valor_linha"));
    line->setFixedHeight(1);
    areaLayout->addWidget(line);

    auto* keypad = new QGridLayout;
    keypad->setSpacing(6);
    // Pairs the address of each member with its key text, so the loop can fill Label1 to Label11.
    // The order here is the order on screen, row by row.
    const std::array<std::pair<TapLabel**, const char*>, 11> keys = {{
        {&Label1, "7"},
        {&Label2, "8"},
        {&Label3, "9"},
        {&Label4, "4"},
        {&Label5, "5"},
        {&Label6, "6"},
        {&Label7, "1"},
        {&Label8, "2"},
        {&Label9, "3"},
        {&Label10, "00"},
        {&Label11, "0"},
    }};
    for (int i = 0; i < static_cast<int>(keys.size()); ++i) {
        auto* key = new TapLabel(QString::fromLatin1(keys[i].second), area);
        key->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        key->setProperty("key", true);
        key->setAlignment(Qt::AlignCenter);
        key->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        key->setMinimumSize(48, 48);
        *keys[i].first = key;
        // Three keys to a row: index 4 ("5") lands in row 1, column 1, and index 10 ("0") in row
        // 3, column 1. That leaves row 3, column 2 free for backspace.
        keypad->addWidget(key, i / 3, i % 3);
    }
    img_backspace = new QToolButton(area);
    img_backspace->setObjectName(QStringLiteral("img_backspace"));
    img_backspace->setIcon(pictures::icon(pictures::backspace, kKeyColor));
    img_backspace->setIconSize(QSize(34, 34));
    img_backspace->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    img_backspace->setMinimumSize(48, 48);
    // Without focus the button is also passed over by the constructor's loop that watches inputs
    // for the Back key.
    img_backspace->setFocusPolicy(Qt::NoFocus);
    img_backspace->setCursor(Qt::PointingHandCursor);
    img_backspace->setAccessibleName(QStringLiteral("Apagar"));
    keypad->addWidget(img_backspace, 3, 2);
    for (int row = 0; row < 4; ++row)
        keypad->setRowStretch(row, 1);
    for (int column = 0; column < 3; ++column)
        keypad->setColumnStretch(column, 1);
    areaLayout->addLayout(keypad, 1);
    return area;
}

// Runs at construction, on each opening and when an open editor is given a new edit. Calling it
// again is harmless, as it depends only on `tipo`.
void TFrmEditar::FormShow() {
    layout_edit->setVisible(tipo == u"EDIT");
    layout_senha->setVisible(tipo == u"SENHA");
    layout_memo->setVisible(tipo == u"MEMO" || tipo == u"SERVIDOR");
    layout_data->setVisible(tipo == u"DATA");
    layout_valor->setVisible(tipo == u"VALOR");
}

// Reads the value from the control of the current mode; an unknown mode leaves it empty. The text
// is a copy, so a refused save leaves the control as the user typed it and the editor open.
void TFrmEditar::img_salvarClick() {
    QString valor;
    if (tipo == u"EDIT") {
        // The decimal key is settled here, at saving: "12.5" is answered as "12,5".
        valor = edt_texto->text();
        // Numeric keypads may offer "." as their decimal key; amounts are read with ",".
        const qsizetype dot = valor.indexOf(u'.');
        if (dot >= 0)
            valor[dot] = u',';
    } else if (tipo == u"MEMO" || tipo == u"SERVIDOR") {
        valor = m_memo->toPlainText();
    } else if (tipo == u"SENHA") {
        valor = edt_senha->text();
    } else if (tipo == u"DATA") {
        valor = dt_data->date().toString(dateFormat());
    } else if (tipo == u"VALOR") {
        valor = lbl_valor->text();
    }

    // Only a truly empty text is refused: a single space passes, and so does an amount of zero,
    // since its text is not empty.
    if (ind_campo_obrigatorio == u"S" && valor.isEmpty()) {
        ShowMessage(this, QStringLiteral("Esse campo é obrigatório"));
        return;
    }
    closeEditor(true, valor);
}

void TFrmEditar::Label1Click(QObject* Sender) {
    TeclaNumero(Sender);
}

void TFrmEditar::img_backspaceClick() {
    TeclaBackspace();
}

void TFrmEditar::imgVoltarClick() {
    closeEditor(false);
}

// Other keys are left unaccepted, so they go on to their usual handling.
void TFrmEditar::FormKeyUp(QKeyEvent* event) {
    if (!event || event->key() != Qt::Key_Back)
        return;
    event->accept();
    // The first Back only puts the on-screen keyboard away; the user is still typing.
    if (m_keyboard->isVisible()) {
        m_keyboard->hide();
        return;
    }
    closeEditor(false);
}

void TFrmEditar::setVirtualKeyboard(VirtualKeyboard* keyboard) {
    m_keyboard = keyboard ? keyboard : &VirtualKeyboard::platform();
}

QString TFrmEditar::dateFormat() {
    // The separator the locale puts between day, month and year in its short date form.
    QString separator = QStringLiteral("/");
    // The locale gives only the separator; the order stays day, month, year. "M/d/yy" therefore
    // yields "/" and "dd.MM.yy" yields ".". Letters, quotes and spaces are skipped, and "/"
    // remains when nothing else is found.
    const QString shortFormat = QLocale().dateFormat(QLocale::ShortFormat);
    for (QChar c : shortFormat) {
        if (!c.isLetter() && c != u'\'' && !c.isSpace()) {
            separator = c;
            break;
        }
    }
    // Quoted so that Qt takes the separator as literal text: the result for "/" is dd'/'MM'/'yyyy.
    const QString quoted = QStringLiteral("'") + separator + QStringLiteral("'");
    return QStringLiteral("dd") + quoted + QStringLiteral("MM") + quoted + QStringLiteral("yyyy");
}

void TFrmEditar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A spontaneous event comes from the window system, for example on restoring a minimized
    // window. It is the same opening, so it must not raise the count that closeEvent compares.
    if (!event->spontaneous()) {
        ++m_showings;
        FormShow();
    }
}

void TFrmEditar::closeEvent(QCloseEvent* event) {
    event->accept();
    // With m_closing set, closeEditor sends the signals itself; announcing here too would report
    // one close twice.
    if (m_closing || !isVisible())
        return;
    // Closed by the window system: announce it once the window is gone, unless the editor has
    // been opened again by then.
    const quint64 showing = m_showings;
    QMetaObject::invokeMethod(
        this,
        [this, showing] {
            if (showing == m_showings && !isVisible())
                emit closed(false);
        },
        Qt::QueuedConnection);
}

void TFrmEditar::closeEditor(bool saved, const QString& valor) {
    // A second tap or Enter that arrives after the editor is hidden ends here, so one edit is not
    // answered twice.
    if (!isVisible())
        return;
    // Must surround close(), which calls closeEvent before it returns.
    m_closing = true;
    close();
    m_closing = false;
    // Announced once hidden, so whoever reacts (and may open the editor again) finds it closed.
    if (isVisible())
        return;
    emit closed(saved);
    if (saved)
        emit editado(m_tela.data(), valor);
}

// Appending a digit shifts the amount one decimal place: 12.34 is "1234", and key "5" makes
// "12345", or 123.45. Key "00" shifts it two places.
void TFrmEditar::TeclaNumero(QObject* Sender) {
    if (!Sender)
        return;
    const QString key = Sender->property("text").toString();
    writeHundredths(amountDigits(lbl_valor->text()) + key);
}

void TFrmEditar::TeclaBackspace() {
    // An amount of 1.23 goes from "123" to "12", or 0.12. With fewer than two digits left the
    // count becomes "0" rather than an empty text.
    QString digits = amountDigits(lbl_valor->text());
    if (digits.size() >= 2)
        digits.chop(1);
    else
        digits = QStringLiteral("0");
    writeHundredths(digits);
}

// Both keypad routines write through here, so the label is changed only to a text that
// formatHundredths produced; an empty result means it refused the digits.
void TFrmEditar::writeHundredths(const QString& digits) {
    const QString text = formatHundredths(digits);
    if (text.isEmpty()) {
        // Not an amount the keypad can carry on from: the shown text stays as it is.
        qWarning("Teclado numérico: valor inválido em lbl_valor: %s",
                 qUtf8Printable(lbl_valor->text()));
        return;
    }
    lbl_valor->setText(text);
}

} // namespace tallyra::collector
