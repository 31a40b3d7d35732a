#include "collector/app/Principal.h"

#include "collector/editor/FrmEditar.h"
#include "collector/widgets/TapLabel.h"
#include "tests/collector/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <QDate>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using tallyra::collector::FrmEditar;
using tallyra::collector::TFrmEditar;
using tallyra::collector::TFrmPrincipal;
using tallyra::collector::TOpcoesEdicao;
using tallyra::collector::testing::BrazilianLocale;
using tallyra::collector::testing::dismissMessages;
using tallyra::collector::testing::FakeKeyboard;
using tallyra::collector::testing::shownMessages;

namespace {

// The main form's launcher, called for a screen as the audit screen's edits are, and a log of
// the answers the editor gave.
class EditarCampoTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_principal = std::make_unique<TFrmPrincipal>();
        m_screen = std::make_unique<QWidget>();
        m_screen->setGeometry(40, 30, 360, 640);
        m_screen->show();
        // Geometry and visibility are compared later, so the screen has to be really shown first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_screen.get()));
        editor().setVirtualKeyboard(&m_keyboard);
        // Connected before the test body runs, and Qt calls slots in connection order, so an
        // answer is logged here before a slot added by a test can react to it.
        QObject::connect(&editor(), &TFrmEditar::editado,
                         [this](QWidget* tela, const QString& valor) {
                             m_answers.push_back(valor);
                             m_answeredScreens.push_back(tela);
                             // By the time the answer comes the editor is gone from the screen.
                             m_editorVisibleAtAnswer = editor().isVisible();
                         });
    }

    void TearDown() override {
        // A test may already have reset the main form, and editor() would then dereference null.
        if (m_principal)
            dismissMessages(&editor());
        m_screen.reset();
        m_principal.reset();
    }

    TFrmEditar& editor() { return m_principal->editor(); }

    // The quantity edit of the audit screen.
    void editQtde(const QString& valor = QStringLiteral("1")) {
        // The options are, in order, the placeholder text, the required flag, the length limit and
        // the calling screen.
        m_principal->EditarCampo(QStringLiteral("EDIT"), valor,
                                 QStringLiteral("Quantidade do Item"),
                                 TOpcoesEdicao{QStringLiteral("Informe a quantidade"),
                                               QStringLiteral("S"), 10, m_screen.get()});
    }

    // The clear matters because keys are inserted into the text already there: after editQtde(),
    // typing "2.5" without it would give "12.5".
    void typeIntoEdit(const QString& text) {
        editor().edt_texto->clear();
        QTest::keyClicks(editor().edt_texto, text);
    }

    void tapSave() { QTest::mouseClick(editor().img_salvar, Qt::LeftButton); }

    // Declared first so that the locale is set before SetUp builds the form, and is put back after
    // everything else in the fixture has gone.
    BrazilianLocale m_locale;
    // The editor is handed this object's address, so it is declared ahead of the main form and
    // outlives it.
    FakeKeyboard m_keyboard;
    std::unique_ptr<TFrmPrincipal> m_principal;
    std::unique_ptr<QWidget> m_screen;
    // Grows together with m_answeredScreens: entry i of both belongs to the same answer.
    QStringList m_answers;
    std::vector<QWidget*> m_answeredScreens; // the screen each answer names
    // Starts as true, so a test that expects false also proves that the answer handler ran.
    bool m_editorVisibleAtAnswer = true;
};

TEST_F(EditarCampoTest, OpensTheEditorFilledForTheCallOverTheCallingScreen) {
    editQtde();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor()));
    EXPECT_EQ(FrmEditar, &editor()) << "the main form keeps the app's one editor there";
    EXPECT_EQ(editor().tipo, QStringLiteral("EDIT"));
    EXPECT_EQ(editor().ind_campo_obrigatorio, QStringLiteral("S"));
    EXPECT_EQ(editor().lbl_titulo->text(), QStringLiteral("Quantidade do Item"));
    EXPECT_EQ(editor().edt_texto->text(), QStringLiteral("1"));
    EXPECT_EQ(editor().edt_texto->placeholderText(), QStringLiteral("Informe a quantidade"));
    EXPECT_TRUE(editor().layout_edit->isVisible());
    EXPECT_FALSE(editor().layout_valor->isVisible());
    EXPECT_EQ(editor().windowModality(), Qt::ApplicationModal);
    // It covers the calling screen.
    EXPECT_EQ(editor().geometry(), m_screen->geometry());
    // Opening and filling the editor must not count as an answer.
    EXPECT_TRUE(m_answers.isEmpty());
}

TEST_F(EditarCampoTest, ASaveAnswersWithTheValueOnceTheEditorHasClosed) {
    editQtde();
    typeIntoEdit(QStringLiteral("2.5"));
    tapSave();
    // The dot typed in EDIT mode comes back as the decimal comma.
    EXPECT_EQ(m_answers, QStringList{QStringLiteral("2,5")});
    EXPECT_EQ(m_answeredScreens, std::vector<QWidget*>{m_screen.get()});
    EXPECT_FALSE(m_editorVisibleAtAnswer);
    EXPECT_FALSE(editor().isVisible());

    // The same editor serves the next call, filled anew.
    TFrmEditar* first = &editor();
    // The title, value and placeholder all differ from the first call, so anything left over from
    // it would show.
    m_principal->EditarCampo(
        QStringLiteral("EDIT"), QStringLiteral("1234,56"), QStringLiteral("Valor do Item"),
        TOpcoesEdicao{QStringLiteral("Informe o Valor"), QStringLiteral("S"), 10, m_screen.get()});
    EXPECT_EQ(&editor(), first);
    EXPECT_EQ(editor().lbl_titulo->text(), QStringLiteral("Valor do Item"));
    EXPECT_EQ(editor().edt_texto->text(), QStringLiteral("1234,56"));
    typeIntoEdit(QStringLiteral("3.5"));
    tapSave();
    // The log is not cleared between the two saves, so this also proves that the first edit was
    // not answered twice.
    EXPECT_EQ(m_answers, (QStringList{QStringLiteral("2,5"), QStringLiteral("3,5")}));
}

// Three ways to end up without an answer: the back arrow, the Back key and a refused save. The log
// is checked once at the end and has to be empty after all of them.
TEST_F(EditarCampoTest, LeavingWithoutSavingAnswersNothing) {
    editQtde();
    typeIntoEdit(QStringLiteral("8"));
    QTest::mouseClick(editor().imgVoltar, Qt::LeftButton);
    EXPECT_FALSE(editor().isVisible());

    editQtde();
    typeIntoEdit(QStringLiteral("9"));
    // The fake keyboard is not visible here, so a single Back press closes the editor instead of
    // hiding the keyboard first.
    QTest::keyClick(editor().edt_texto, Qt::Key_Back);
    EXPECT_FALSE(editor().isVisible());

    // A refused save keeps the editor open and answers nothing either.
    editQtde();
    // editQtde() passes the flag "S", so saving the emptied edit is refused.
    editor().edt_texto->clear();
    tapSave();
    EXPECT_TRUE(editor().isVisible());
    EXPECT_EQ(shownMessages(&editor()), QStringList{QStringLiteral("Esse campo é obrigatório")});

    EXPECT_TRUE(m_answers.isEmpty());
}

// Reads each value back from the control of its mode. VALOR rewrites what it is given as an amount
// with two decimals, so "1234,5" shows as "1.234,50" and "7" as "7,00", while "abc" and an empty
// text both become "0,00".
TEST_F(EditarCampoTest, PutsTheValueIntoTheModesControl) {
    struct Case {
        const char* tipo;
        const char* valor;
        const char* shown; // read back from the mode's control
    } cases[] = {
        {"SENHA", "segredo", "segredo"},
        {"MEMO", "a\nb", "a\nb"},
        {"SERVIDOR", "192.168.0.10", "192.168.0.10"},
        {"VALOR", "1.234,56", "1.234,56"},
        {"VALOR", "1234,5", "1.234,50"},
        {"VALOR", "7", "7,00"},
        {"VALOR", "abc", "0,00"},
        {"VALOR", "", "0,00"},
        {"DATA", "07/03/2026", "07/03/2026"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tipo) + " " + c.valor);
        const QString tipo = QString::fromLatin1(c.tipo);
        // The null screen shows that a call needs no calling window.
        m_principal->EditarCampo(tipo, QString::fromUtf8(c.valor), QStringLiteral("Título"),
                                 TOpcoesEdicao{QString(), QStringLiteral("N"), 10, nullptr});
        QString shown;
        if (tipo == u"SENHA")
            shown = editor().edt_senha->text();
        else if (tipo == u"VALOR")
            shown = editor().lbl_valor->text();
        else if (tipo == u"DATA")
            shown = editor().dt_data->date().toString(QStringLiteral("dd/MM/yyyy"));
        else
            shown = editor().m_memo->toPlainText();
        EXPECT_EQ(shown, QString::fromUtf8(c.shown));
        // Leaves by the back arrow so that the next case starts from a closed editor.
        QTest::mouseClick(editor().imgVoltar, Qt::LeftButton);
    }
    // Text that is no date falls back to today, and default options give the placeholder
    // "Informe...".
    m_principal->EditarCampo(QStringLiteral("DATA"), QStringLiteral("ontem"),
                             QStringLiteral("Data"), TOpcoesEdicao{});
    EXPECT_EQ(editor().dt_data->date(), QDate::currentDate());
    EXPECT_EQ(editor().edt_texto->placeholderText(), QStringLiteral("Informe..."));
}

// The keypad goes on from the value passed in. From "1.234,56", "7" gives "12.345,67", backspace
// returns to "1.234,56", and "00" gives "123.456,00".
TEST_F(EditarCampoTest, ValorTypedOnTheKeypadIsTheAnswer) {
    m_principal->EditarCampo(QStringLiteral("VALOR"), QStringLiteral("1.234,56"),
                             QStringLiteral("Valor do Item"),
                             TOpcoesEdicao{QString(), QStringLiteral("S"), 10, m_screen.get()});
    ASSERT_TRUE(editor().layout_valor->isVisible());
    QTest::mouseClick(editor().Label1, Qt::LeftButton); // "7"
    QTest::mouseClick(editor().img_backspace, Qt::LeftButton);
    QTest::mouseClick(editor().Label10, Qt::LeftButton); // "00"
    EXPECT_EQ(editor().lbl_valor->text(), QStringLiteral("123.456,00"));
    tapSave();
    EXPECT_EQ(m_answers, QStringList{QStringLiteral("123.456,00")});
}

// QLineEdit cuts text longer than its maxLength, so the limit has to grow to fit the value:
// "123.456.789,00" has 14 characters and raises a limit of 10 to 14. Zero or a negative size means
// no limit of the caller's, which leaves 32767, QLineEdit's own default.
TEST_F(EditarCampoTest, LengthLimitNeverCutsTheCurrentValue) {
    struct Case {
        int tamanho;
        const char* valor;
        int maxLength;
    } cases[] = {
        {10, "1", 10},
        {10, "123.456.789,00", 14},
        {0, "1", 32767},
        {-5, "1", 32767},
    };
    for (const Case& c : cases) {
        m_principal->EditarCampo(QStringLiteral("EDIT"), QString::fromLatin1(c.valor),
                                 QStringLiteral("Qtde"),
                                 TOpcoesEdicao{QString(), QStringLiteral("S"), c.tamanho, nullptr});
        EXPECT_EQ(editor().edt_texto->maxLength(), c.maxLength) << c.valor;
        EXPECT_EQ(editor().edt_texto->text(), QString::fromLatin1(c.valor));
        QTest::mouseClick(editor().imgVoltar, Qt::LeftButton);
    }
}

// The first edit is never closed by the user. Its "1" must not be answered, so the log holds the
// newer call's value alone.
TEST_F(EditarCampoTest, ANewerCallReplacesAnOpenEdit) {
    editQtde();
    m_principal->EditarCampo(QStringLiteral("VALOR"), QStringLiteral("1.234,56"),
                             QStringLiteral("Valor do Item"),
                             TOpcoesEdicao{QString(), QStringLiteral("S"), 10, m_screen.get()});
    // The open editor is rearranged for the newer mode.
    EXPECT_TRUE(editor().layout_valor->isVisible());
    EXPECT_FALSE(editor().layout_edit->isVisible());
    tapSave();
    EXPECT_EQ(m_answers, QStringList{QStringLiteral("1.234,56")});
}

TEST_F(EditarCampoTest, TheAnswerMayOpenTheEditorAgain) {
    // The slot calls EditarCampo while the signal is still being delivered. Single shot keeps the
    // second answer from opening the editor a third time.
    QObject::connect(
        &editor(), &TFrmEditar::editado, m_screen.get(),
        [this](QWidget*, const QString&) {
            m_principal->EditarCampo(QStringLiteral("EDIT"), QStringLiteral("1"),
                                     QStringLiteral("Valor do Item"),
                                     TOpcoesEdicao{QString(), QStringLiteral("S"), 10, nullptr});
        },
        Qt::SingleShotConnection);
    editQtde();
    typeIntoEdit(QStringLiteral("4"));
    tapSave();
    // Had the editor still been closing when it gave its answer, it would have hidden the edit
    // just opened.
    ASSERT_TRUE(editor().isVisible());
    EXPECT_EQ(editor().lbl_titulo->text(), QStringLiteral("Valor do Item"));
    typeIntoEdit(QStringLiteral("5"));
    tapSave();
    EXPECT_FALSE(editor().isVisible());
    EXPECT_EQ(m_answers, (QStringList{QStringLiteral("4"), QStringLiteral("5")}));
    // The second edit was asked for no screen.
    EXPECT_EQ(m_answeredScreens, (std::vector<QWidget*>{m_screen.get(), nullptr}));
}

TEST_F(EditarCampoTest, AnAnswerNamesNoScreenThatIsGone) {
    auto other = std::make_unique<QWidget>();
    m_principal->EditarCampo(QStringLiteral("EDIT"), QStringLiteral("1"), QStringLiteral("Qtde"),
                             TOpcoesEdicao{QString(), QStringLiteral("S"), 10, other.get()});
    // The calling screen is destroyed while its edit is still open. The answer must then carry
    // null, not a pointer to the deleted widget.
    other.reset();
    typeIntoEdit(QStringLiteral("4"));
    tapSave();
    EXPECT_FALSE(editor().isVisible());
    EXPECT_EQ(m_answers, QStringList{QStringLiteral("4")});
    EXPECT_EQ(m_answeredScreens, std::vector<QWidget*>{nullptr});
}

TEST_F(EditarCampoTest, EditorGoesWithTheMainForm) {
    editQtde();
    ASSERT_FALSE(FrmEditar.isNull());
    // FrmEditar clears itself when the editor is destroyed, so it reads null instead of dangling.
    // TearDown then finds no main form and leaves the editor alone.
    m_principal.reset();
    EXPECT_TRUE(FrmEditar.isNull());
}

} // namespace
