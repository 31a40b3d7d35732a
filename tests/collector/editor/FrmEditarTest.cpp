/*
 * Exercises the editor form by itself, with its mode and required flag set straight on its public
 * fields. A test opens the form in a mode, types or taps into that mode's control, and then saves
 * or leaves. The results are read from two signal spies: closed tells whether the form closed with
 * a save, and editado carries the value. One form is reused for many cases, and its controls keep
 * their contents between openings, so the loops clear the controls and spies they depend on.
 */
#include "collector/editor/FrmEditar.h"

#include "collector/widgets/TapLabel.h"
#include "tests/collector/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include <QDate>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using tallyra::collector::TapLabel;
using tallyra::collector::TFrmEditar;
using tallyra::collector::testing::BrazilianLocale;
using tallyra::collector::testing::dismissMessages;
using tallyra::collector::testing::FakeKeyboard;
using tallyra::collector::testing::shownMessages;

namespace {

// Owns one editor without a main form around it. The spies are attached before a test starts, so
// they see every signal from the first opening on.
class FrmEditarTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_editor = std::make_unique<TFrmEditar>();
        m_editor->setVirtualKeyboard(&m_keyboard);
        m_closed = std::make_unique<QSignalSpy>(m_editor.get(), &TFrmEditar::closed);
        m_answers = std::make_unique<QSignalSpy>(m_editor.get(), &TFrmEditar::editado);
    }

    void TearDown() override {
        // A refused save leaves a message box over the editor, so it is finished before the editor
        // is destroyed.
        dismissMessages(m_editor.get());
        m_editor.reset();
    }

    // Mode and flag are set before show(), because the form arranges its input areas as it is
    // shown. Leaving out the flag makes the field optional.
    void open(const QString& tipo, const QString& obrigatorio = QString()) {
        m_editor->tipo = tipo;
        m_editor->ind_campo_obrigatorio = obrigatorio;
        m_editor->show();
        // A failed ASSERT here ends this helper and not the calling test, which then carries on
        // with its own checks.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_editor.get()));
    }

    // The keypad cell showing `key`; "<" is backspace.
    QWidget* keypadCell(const QString& key) const {
        if (key == u"<")
            return m_editor->img_backspace;
        // Compares the whole text, so "0" does not find the "00" cell. A key that no label shows
        // gives null, which the caller has to check.
        for (TapLabel* label : m_editor->findChildren<TapLabel*>()) {
            if (label->text() == key)
                return label;
        }
        return nullptr;
    }

    void tapSave() { QTest::mouseClick(m_editor->img_salvar, Qt::LeftButton); }

    // The values the editor answered with, in order.
    QStringList answers() const {
        QStringList values;
        // Argument 0 of editado is the calling screen and argument 1 the value.
        for (const QList<QVariant>& answer : *m_answers)
            values << answer.at(1).toString();
        return values;
    }

    BrazilianLocale m_locale;
    FakeKeyboard m_keyboard;
    std::unique_ptr<TFrmEditar> m_editor;
    std::unique_ptr<QSignalSpy> m_closed;
    std::unique_ptr<QSignalSpy> m_answers;
};

TEST_F(FrmEditarTest, KeypadHasTwelveCellsInPhoneOrder) {
    open(QStringLiteral("VALOR"));
    // Eleven labels in the order of Label1 to Label11; the twelfth cell is the backspace icon,
    // whose place is checked separately below.
    const char* expected[] = {"7", "8", "9", "4", "5", "6", "1", "2", "3", "00", "0"};
    const TapLabel* keys[] = {m_editor->Label1,  m_editor->Label2, m_editor->Label3,
                              m_editor->Label4,  m_editor->Label5, m_editor->Label6,
                              m_editor->Label7,  m_editor->Label8, m_editor->Label9,
                              m_editor->Label10, m_editor->Label11};
    for (int i = 0; i < 11; ++i) {
        ASSERT_NE(keys[i], nullptr);
        EXPECT_EQ(keys[i]->text(), QString::fromLatin1(expected[i]));
        EXPECT_EQ(keys[i]->objectName(), QStringLiteral("Label%1").arg(i + 1));
        EXPECT_TRUE(keys[i]->isVisible());
    }
    // Rows read 7 8 9 from the top, backspace sits right of "0" at the bottom.
    const auto pos = [](const QWidget* w) {
        // Centres in global coordinates can be compared whatever parent each cell has.
        return w->mapToGlobal(w->rect().center());
    };
    EXPECT_LT(pos(m_editor->Label1).y(), pos(m_editor->Label4).y());
    EXPECT_LT(pos(m_editor->Label4).y(), pos(m_editor->Label7).y());
    EXPECT_LT(pos(m_editor->Label7).y(), pos(m_editor->Label10).y());
    EXPECT_EQ(pos(m_editor->Label11).y(), pos(m_editor->img_backspace).y());
    EXPECT_LT(pos(m_editor->Label11).x(), pos(m_editor->img_backspace).x());
    EXPECT_EQ(m_editor->lbl_valor->text(), QStringLiteral("0,00"));
}

// The amount behaves as a whole number of hundredths: a digit is appended at the right, "00"
// appends two zeros and backspace drops the last digit. So "1,23" is 123, which "00" turns into
// 12300, shown as "123,00". Backspace on "0,05" leaves 0, and on "0,00" changes nothing. The row
// of nines ends with 18 digits, more than a double can hold exactly.
TEST_F(FrmEditarTest, KeypadEntersDigitsAsHundredths) {
    struct Case {
        const char* start;
        std::vector<const char*> taps; // "<" is backspace
        std::vector<const char*> shown;
    } cases[] = {
        {"0,00", {"1", "2", "3", "00"}, {"0,01", "0,12", "1,23", "123,00"}},
        {"0,00",
         {"4", "5", "6", "7", "8", "9", "0"},
         {"0,04", "0,45", "4,56", "45,67", "456,78", "4.567,89", "45.678,90"}},
        {"123,00", {"<"}, {"12,30"}},
        {"0,00", {"<"}, {"0,00"}},
        {"0,05", {"<"}, {"0,00"}},
        {"1.234,56", {"7"}, {"12.345,67"}},
        {"12.345,67", {"<", "<", "<"}, {"1.234,56", "123,45", "12,34"}},
        {"0,00", {"00", "0"}, {"0,00", "0,00"}},
        // No length limit, and no rounding however long the amount grows.
        {"999.999.999.999.999,99", {"9"}, {"9.999.999.999.999.999,99"}},
        // Text that is no amount stays as it is.
        {"abc", {"1", "<"}, {"abc", "abc"}},
    };
    open(QStringLiteral("VALOR"));
    for (const Case& c : cases) {
        // The form stays open for all cases, so the start value is written straight to the display
        // the keypad works on.
        m_editor->lbl_valor->setText(QString::fromUtf8(c.start));
        for (size_t i = 0; i < c.taps.size(); ++i) {
            QWidget* cell = keypadCell(QString::fromLatin1(c.taps[i]));
            ASSERT_NE(cell, nullptr) << c.taps[i];
            QTest::mouseClick(cell, Qt::LeftButton);
            // Checked after each tap, so a wrong step is caught even when a later one would hide
            // it.
            EXPECT_EQ(m_editor->lbl_valor->text(), QString::fromUtf8(c.shown[i]))
                << "from " << c.start << ", tap " << i + 1 << " (" << c.taps[i] << ")";
        }
    }
    EXPECT_TRUE(m_editor->isVisible());
    EXPECT_EQ(m_closed->count(), 0);
}

TEST_F(FrmEditarTest, KeypadUsesTheLocaleSeparators) {
    // Changed after SetUp has built the editor, so the test passes only if the separators are
    // looked up when a key is tapped and not kept from construction.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    open(QStringLiteral("VALOR"));
    m_editor->lbl_valor->setText(QStringLiteral("1,234.56"));
    QTest::mouseClick(m_editor->Label1, Qt::LeftButton);
    EXPECT_EQ(m_editor->lbl_valor->text(), QStringLiteral("12,345.67"));
    QTest::mouseClick(m_editor->img_backspace, Qt::LeftButton);
    EXPECT_EQ(m_editor->lbl_valor->text(), QStringLiteral("1,234.56"));
}

// Two editors live side by side and are never shown. A key on one must change its own display and
// leave the other's alone, whether it comes as a click or as a direct call.
TEST_F(FrmEditarTest, KeypadRoutinesWorkOnTheirOwnEditor) {
    m_editor->lbl_valor->setText(QStringLiteral("0,00"));
    TFrmEditar other;
    other.lbl_valor->setText(QStringLiteral("0,00"));
    QTest::mouseClick(other.Label7, Qt::LeftButton); // "1"
    other.TeclaNumero(other.Label8);                 // "2"
    EXPECT_EQ(other.lbl_valor->text(), QStringLiteral("0,12"));
    EXPECT_EQ(m_editor->lbl_valor->text(), QStringLiteral("0,00"));

    m_editor->TeclaNumero(m_editor->Label9); // "3"
    // Drops the "2" from "0,12" and leaves "0,01", while the first editor keeps its "0,03".
    other.TeclaBackspace();
    EXPECT_EQ(m_editor->lbl_valor->text(), QStringLiteral("0,03"));
    EXPECT_EQ(other.lbl_valor->text(), QStringLiteral("0,01"));
    // A call without a key is ignored and the amount stays.
    m_editor->TeclaNumero(nullptr);
    EXPECT_EQ(m_editor->lbl_valor->text(), QStringLiteral("0,03"));
}

// Mode names are matched exactly, so "edit" and "Valor" show no area, just like an unknown or
// empty mode. MEMO and SERVIDOR share one area.
TEST_F(FrmEditarTest, ShowsTheInputAreaOfTheMode) {
    struct Case {
        const char* tipo;
        const char* area; // nullptr: none
    } cases[] = {
        {"EDIT", "layout_edit"}, {"SENHA", "layout_senha"},
        {"MEMO", "layout_memo"}, {"SERVIDOR", "layout_memo"},
        {"DATA", "layout_data"}, {"VALOR", "layout_valor"},
        {"edit", nullptr},       {"Valor", nullptr},
        {"OUTRO", nullptr},      {"", nullptr},
    };
    const std::vector<QWidget*> areas = {m_editor->layout_edit, m_editor->layout_senha,
                                         m_editor->layout_memo, m_editor->layout_data,
                                         m_editor->layout_valor};
    for (const Case& c : cases) {
        // Each opening arranges the areas anew, whatever the previous mode showed.
        open(QString::fromLatin1(c.tipo));
        // Goes through all five areas, so a leftover from the previous mode fails as surely as a
        // missing one.
        for (QWidget* area : areas) {
            const bool expected = c.area && area->objectName() == QLatin1String(c.area);
            EXPECT_EQ(area->isVisible(), expected)
                << c.tipo << ": " << qPrintable(area->objectName());
        }
        // The areas are arranged on showing, so the form is hidden to make the next open() a new
        // showing.
        m_editor->hide();
    }
}

// Each mode answers from its own control. EDIT turns its first dot into a comma, while the other
// modes return the text untouched, so a password or a server address keeps its dots. An unknown
// mode answers with an empty value, whatever the edit holds.
TEST_F(FrmEditarTest, SaveClosesAndAnswersWithTheModesValue) {
    struct Case {
        const char* tipo;
        const char* typed; // typed into the mode's control
        const char* saved;
    } cases[] = {
        {"EDIT", "1.5", "1,5"},
        {"EDIT", "1.2.3", "1,2.3"}, // only the first "." becomes ","
        {"EDIT", "12", "12"},
        {"SENHA", "s3.gr3d0", "s3.gr3d0"},
        {"MEMO", "linha 1\nlinha 2.5", "linha 1\nlinha 2.5"},
        {"SERVIDOR", "192.168.0.10", "192.168.0.10"},
        {"VALOR", "1.234,56", "1.234,56"},
        {"OUTRO", "ignorado", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tipo);
        m_closed->clear();
        m_answers->clear();
        // The same form serves all cases, and text left by an earlier one would be saved along
        // with the new.
        m_editor->edt_texto->clear();
        m_editor->edt_senha->clear();
        m_editor->m_memo->clear();
        open(QString::fromLatin1(c.tipo), QStringLiteral("S"));
        const QString typed = QString::fromUtf8(c.typed);
        if (m_editor->tipo == u"EDIT")
            QTest::keyClicks(m_editor->edt_texto, typed);
        else if (m_editor->tipo == u"SENHA")
            QTest::keyClicks(m_editor->edt_senha, typed);
        else if (m_editor->tipo == u"MEMO" || m_editor->tipo == u"SERVIDOR")
            m_editor->m_memo->setPlainText(typed);
        else if (m_editor->tipo == u"VALOR")
            m_editor->lbl_valor->setText(typed);
        else
            m_editor->edt_texto->setText(typed);

        // This mode's value is empty and the case was opened as required, so the save would be
        // refused. Changing the flag on the open form works because it is read at the moment of
        // saving.
        if (m_editor->tipo == u"OUTRO")
            m_editor->ind_campo_obrigatorio = QStringLiteral("N");
        tapSave();
        EXPECT_EQ(answers(), QStringList{QString::fromUtf8(c.saved)});
        EXPECT_FALSE(m_editor->isVisible());
        ASSERT_EQ(m_closed->count(), 1);
        // The signal's argument is true for a close that saved; leaving without a save gives
        // false.
        EXPECT_TRUE(m_closed->at(0).at(0).toBool());
        EXPECT_TRUE(shownMessages(m_editor.get()).isEmpty());
    }
}

// A scanner's or a keyboard's Enter (the keypad's "OK" on a handheld) saves the typed value.
TEST_F(FrmEditarTest, EnterInTheEditSavesAsTheSaveIconDoes) {
    // Qt reports the main Enter key and the one on the number pad as different keys, so both are
    // tried.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        m_closed->clear();
        m_answers->clear();
        m_editor->edt_texto->clear();
        open(QStringLiteral("EDIT"), QStringLiteral("S"));
        m_editor->edt_texto->setFocus();
        QTest::keyClicks(m_editor->edt_texto, QStringLiteral("2.5"));
        QTest::keyClick(m_editor->edt_texto, key);
        EXPECT_EQ(answers(), QStringList{QStringLiteral("2,5")});
        EXPECT_FALSE(m_editor->isVisible());
    }
    // Required and empty: Enter says so and the editor stays, as the icon does.
    m_answers->clear();
    // The edit still holds the value saved last, which would satisfy the required flag.
    m_editor->edt_texto->clear();
    open(QStringLiteral("EDIT"), QStringLiteral("S"));
    QTest::keyClick(m_editor->edt_texto, Qt::Key_Return);
    EXPECT_EQ(shownMessages(m_editor.get()),
              QStringList{QStringLiteral("Esse campo é obrigatório")});
    EXPECT_TRUE(answers().isEmpty());
    EXPECT_TRUE(m_editor->isVisible());
    dismissMessages(m_editor.get());
}

// Day and month are padded to two digits and the year has four, so 7 March 2026 is saved as
// "07/03/2026".
TEST_F(FrmEditarTest, DateIsSavedAsDayMonthFourDigitYear) {
    struct Case {
        QDate date;
        const char* saved;
    } cases[] = {
        {QDate(2026, 3, 7), "07/03/2026"},
        {QDate(1999, 12, 31), "31/12/1999"},
    };
    for (const Case& c : cases) {
        m_answers->clear();
        open(QStringLiteral("DATA"));
        m_editor->dt_data->setDate(c.date);
        tapSave();
        EXPECT_EQ(answers(), QStringList{QString::fromLatin1(c.saved)});
        EXPECT_FALSE(m_editor->isVisible());
    }
    // The separator is the locale's.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    m_answers->clear();
    open(QStringLiteral("DATA"));
    m_editor->dt_data->setDate(QDate(2026, 3, 7));
    tapSave();
    EXPECT_EQ(answers(), QStringList{QStringLiteral("07.03.2026")});
}

// Only the exact flag "S" makes a field required: "s", "SIM", "N" and an empty flag all let an
// empty value through. An unknown mode has no value of its own, so with "S" it is refused as well.
TEST_F(FrmEditarTest, RequiredFlagRefusesAnEmptyValue) {
    struct Case {
        const char* tipo;
        const char* flag;
        bool refused;
    } cases[] = {
        {"EDIT", "S", true},  {"OUTRO", "S", true}, {"MEMO", "S", true},  {"EDIT", "s", false},
        {"EDIT", "N", false}, {"EDIT", "", false},  {"OUTRO", "", false}, {"SENHA", "SIM", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tipo) + " flag '" + c.flag + "'");
        m_closed->clear();
        m_answers->clear();
        m_editor->edt_texto->clear();
        m_editor->edt_senha->clear();
        m_editor->m_memo->clear();
        open(QString::fromLatin1(c.tipo), QString::fromLatin1(c.flag));
        tapSave();
        if (c.refused) {
            EXPECT_EQ(shownMessages(m_editor.get()),
                      QStringList{QStringLiteral("Esse campo é obrigatório")});
            EXPECT_TRUE(m_editor->isVisible());
            EXPECT_TRUE(answers().isEmpty());
            // A refusal must leave no trace in either signal, since a caller would take one for
            // the end of the edit.
            EXPECT_EQ(m_closed->count(), 0);
            dismissMessages(m_editor.get());
            // The refused form is still open and has to be hidden before the next case can open it
            // anew.
            m_editor->hide();
        } else {
            EXPECT_TRUE(shownMessages(m_editor.get()).isEmpty());
            // An empty optional field is still an answer: one signal with an empty value, not
            // silence.
            EXPECT_EQ(answers(), QStringList{QString()});
            EXPECT_FALSE(m_editor->isVisible());
            EXPECT_EQ(m_closed->count(), 1);
        }
    }
}

// A refusal is not final. Within the same opening the message is dismissed, a value typed and the
// second save accepted.
TEST_F(FrmEditarTest, RequiredValueCanBeSavedOnceTyped) {
    open(QStringLiteral("EDIT"), QStringLiteral("S"));
    tapSave();
    ASSERT_EQ(shownMessages(m_editor.get()).size(), 1);
    dismissMessages(m_editor.get());
    QTest::keyClicks(m_editor->edt_texto, QStringLiteral("3"));
    tapSave();
    EXPECT_EQ(answers(), QStringList{QStringLiteral("3")});
    EXPECT_FALSE(m_editor->isVisible());
}

TEST_F(FrmEditarTest, BackArrowClosesWithoutSaving) {
    open(QStringLiteral("EDIT"));
    QTest::keyClicks(m_editor->edt_texto, QStringLiteral("99"));
    QTest::mouseClick(m_editor->imgVoltar, Qt::LeftButton);
    EXPECT_FALSE(m_editor->isVisible());
    // The back arrow reports the close at once, without a turn of the event loop.
    ASSERT_EQ(m_closed->count(), 1);
    EXPECT_FALSE(m_closed->at(0).at(0).toBool());

    // Closed from outside (the window's own close button): the same, once the window is gone.
    open(QStringLiteral("EDIT"));
    m_editor->close();
    EXPECT_FALSE(m_editor->isVisible());
    // Still the one signal from the back arrow: a close from outside is reported later, through
    // the event loop, and so shows up only after processEvents().
    EXPECT_EQ(m_closed->count(), 1);
    QCoreApplication::processEvents();
    ASSERT_EQ(m_closed->count(), 2);
    EXPECT_FALSE(m_closed->at(1).at(0).toBool());

    // Opened again before that news arrives: the new opening is not taken for closed.
    open(QStringLiteral("EDIT"));
    // Reopened while the report of this close is still pending. The count has to stay at 2, or a
    // listener would believe the edit now on screen had ended.
    m_editor->close();
    open(QStringLiteral("EDIT"));
    QCoreApplication::processEvents();
    EXPECT_EQ(m_closed->count(), 2);
    EXPECT_TRUE(m_editor->isVisible());
    EXPECT_TRUE(answers().isEmpty());
}

TEST_F(FrmEditarTest, BackKeyClosesWithoutSavingWhenNoKeyboardShows) {
    // The key reaches the form from whichever input has the focus.
    const std::vector<std::pair<QString, std::function<QWidget*()>>> targets = {
        {QStringLiteral("VALOR"),
         [this] {
             // The keypad mode has no text input to hold the focus, so the key goes to the form
             // itself.
             return static_cast<QWidget*>(m_editor.get());
         }},
        {QStringLiteral("EDIT"),
         [this] {
             return static_cast<QWidget*>(m_editor->edt_texto);
         }},
        {QStringLiteral("SENHA"),
         [this] {
             return static_cast<QWidget*>(m_editor->edt_senha);
         }},
        {QStringLiteral("MEMO"),
         [this] {
             return static_cast<QWidget*>(m_editor->m_memo);
         }},
        {QStringLiteral("DATA"),
         [this] {
             return static_cast<QWidget*>(m_editor->dt_data);
         }},
    };
    for (const auto& [tipo, target] : targets) {
        SCOPED_TRACE(tipo.toStdString());
        m_closed->clear();
        // Gives the edit a value, so a Back key that saved by mistake would have something to
        // answer with.
        m_editor->edt_texto->setText(QStringLiteral("5"));
        open(tipo);
        QWidget* receiver = target();
        receiver->setFocus();
        QTest::keyClick(receiver, Qt::Key_Back);
        EXPECT_FALSE(m_editor->isVisible());
        ASSERT_EQ(m_closed->count(), 1);
        EXPECT_FALSE(m_closed->at(0).at(0).toBool());
    }
    // Hiding is asked for only when a keyboard is showing, and here none ever was.
    EXPECT_EQ(m_keyboard.hideCalls, 0);
    EXPECT_TRUE(answers().isEmpty());
}

// Back works in two steps while the on-screen keyboard is up: the first press only puts the
// keyboard away, and the second closes the form without saving the "7".
TEST_F(FrmEditarTest, BackKeyFirstHidesTheKeyboardThenCloses) {
    open(QStringLiteral("EDIT"));
    m_editor->edt_texto->setFocus();
    QTest::keyClicks(m_editor->edt_texto, QStringLiteral("7"));
    m_keyboard.visible = true;

    QTest::keyClick(m_editor->edt_texto, Qt::Key_Back);
    // The fake's hide() also clears its visible flag, which is why the next press finds no
    // keyboard and closes the form.
    EXPECT_EQ(m_keyboard.hideCalls, 1);
    EXPECT_TRUE(m_editor->isVisible());
    EXPECT_EQ(m_closed->count(), 0);

    QTest::keyClick(m_editor->edt_texto, Qt::Key_Back);
    EXPECT_EQ(m_keyboard.hideCalls, 1);
    EXPECT_FALSE(m_editor->isVisible());
    EXPECT_EQ(m_closed->count(), 1);
    EXPECT_TRUE(answers().isEmpty());
}

// The keys go to the form itself in keypad mode. Return, which saves when pressed in the EDIT
// field, must not close the form here, and neither may Escape, Backspace or Menu.
TEST_F(FrmEditarTest, OtherKeysDoNotClose) {
    open(QStringLiteral("VALOR"));
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Backspace, Qt::Key_Return, Qt::Key_Menu})
        QTest::keyClick(m_editor.get(), key);
    EXPECT_TRUE(m_editor->isVisible());
    EXPECT_EQ(m_closed->count(), 0);
}

} // namespace
