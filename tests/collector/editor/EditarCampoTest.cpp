#include "collector/app/Principal.h"

#include "collector/editor/FrmEditar.h"
#include "collector/widgets/TapLabel.h"
#include "tests/collector/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

#include <QDate>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using tallyra::collector::FrmEditar;
using tallyra::collector::FrmPrincipal;
using tallyra::collector::TFrmEditar;
using tallyra::collector::TFrmPrincipal;
using tallyra::collector::testing::BrazilianLocale;
using tallyra::collector::testing::dismissMessages;
using tallyra::collector::testing::FakeKeyboard;
using tallyra::collector::testing::shownMessages;

namespace {

// A calling screen with a quantity and a price label, as the audit screen has, and a log of
// the callbacks the launcher ran.
class EditarCampoTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_principal = std::make_unique<TFrmPrincipal>();
        FrmPrincipal = m_principal.get();
        m_screen = std::make_unique<QWidget>();
        m_screen->setGeometry(40, 30, 360, 640);
        auto* column = new QVBoxLayout(m_screen.get());
        m_qtde = new QLabel(QStringLiteral("1"), m_screen.get());
        m_preco = new QLabel(QStringLiteral("1.234,56"), m_screen.get());
        column->addWidget(m_qtde);
        column->addWidget(m_preco);
        m_screen->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_screen.get()));
    }

    void TearDown() override {
        if (FrmEditar)
            dismissMessages(FrmEditar);
        m_screen.reset();
        m_principal.reset();
    }

    // The quantity call of the audit screen.
    void editQtde() {
        FrmPrincipal->EditarCampo(m_qtde, QStringLiteral("EDIT"),
                                  QStringLiteral("Quantidade do Item"),
                                  QStringLiteral("Informe a quantidade"), QStringLiteral("S"),
                                  m_qtde->text(), 10, [this](QObject* Sender) { record(Sender); });
    }

    void record(QObject* Sender) {
        m_senders.push_back(Sender);
        // By the time the callback runs the editor is gone from the screen.
        m_editorVisibleInCallback = FrmEditar && FrmEditar->isVisible();
    }

    void typeIntoEdit(const QString& text) {
        FrmEditar->edt_texto->clear();
        QTest::keyClicks(FrmEditar->edt_texto, text);
    }

    void tapSave() { QTest::mouseClick(FrmEditar->img_salvar, Qt::LeftButton); }

    BrazilianLocale m_locale;
    FakeKeyboard m_keyboard;
    std::unique_ptr<TFrmPrincipal> m_principal;
    std::unique_ptr<QWidget> m_screen;
    QLabel* m_qtde = nullptr;
    QLabel* m_preco = nullptr;
    std::vector<QObject*> m_senders;
    bool m_editorVisibleInCallback = true;
};

TEST_F(EditarCampoTest, OpensTheEditorFilledForTheCall) {
    ASSERT_TRUE(FrmEditar.isNull());
    editQtde();
    ASSERT_FALSE(FrmEditar.isNull());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FrmEditar));
    EXPECT_EQ(FrmEditar->tipo, QStringLiteral("EDIT"));
    EXPECT_EQ(FrmEditar->ind_campo_obrigatorio, QStringLiteral("S"));
    EXPECT_EQ(FrmEditar->obj, m_qtde);
    EXPECT_EQ(FrmEditar->lbl_titulo->text(), QStringLiteral("Quantidade do Item"));
    EXPECT_EQ(FrmEditar->edt_texto->text(), QStringLiteral("1"));
    EXPECT_EQ(FrmEditar->edt_texto->placeholderText(), QStringLiteral("Informe a quantidade"));
    EXPECT_TRUE(FrmEditar->layout_edit->isVisible());
    EXPECT_FALSE(FrmEditar->layout_valor->isVisible());
    // It covers the calling screen.
    EXPECT_EQ(FrmEditar->geometry(), m_screen->geometry());
    EXPECT_TRUE(m_senders.empty());
}

TEST_F(EditarCampoTest, SaveWritesTheLabelThenRunsTheCallback) {
    editQtde();
    typeIntoEdit(QStringLiteral("2.5"));
    tapSave();
    EXPECT_EQ(m_qtde->text(), QStringLiteral("2,5"));
    ASSERT_EQ(m_senders.size(), 1u);
    EXPECT_EQ(m_senders[0], m_qtde);
    EXPECT_FALSE(m_editorVisibleInCallback);
    EXPECT_FALSE(FrmEditar->isVisible());

    // The same editor serves the next call, filled anew.
    TFrmEditar* first = FrmEditar;
    FrmPrincipal->EditarCampo(m_preco, QStringLiteral("EDIT"), QStringLiteral("Valor do Item"),
                              QStringLiteral("Informe o Valor"), QStringLiteral("S"),
                              m_preco->text(), 10, [this](QObject* Sender) { record(Sender); });
    EXPECT_EQ(FrmEditar, first);
    EXPECT_EQ(FrmEditar->lbl_titulo->text(), QStringLiteral("Valor do Item"));
    EXPECT_EQ(FrmEditar->edt_texto->text(), QStringLiteral("1.234,56"));
    typeIntoEdit(QStringLiteral("3.5"));
    tapSave();
    EXPECT_EQ(m_preco->text(), QStringLiteral("3,5"));
    EXPECT_EQ(m_qtde->text(), QStringLiteral("2,5"));
    ASSERT_EQ(m_senders.size(), 2u);
    EXPECT_EQ(m_senders[1], m_preco);
}

TEST_F(EditarCampoTest, LeavingWithoutSavingRunsNoCallback) {
    FrmPrincipal->EditarCampo(m_qtde, QStringLiteral("EDIT"), QStringLiteral("Quantidade do Item"),
                              QStringLiteral("Informe a quantidade"), QStringLiteral("S"),
                              m_qtde->text(), 10, [this](QObject* Sender) { record(Sender); });
    FrmEditar->setVirtualKeyboard(&m_keyboard);

    typeIntoEdit(QStringLiteral("8"));
    QTest::mouseClick(FrmEditar->imgVoltar, Qt::LeftButton);
    EXPECT_FALSE(FrmEditar->isVisible());

    editQtde();
    typeIntoEdit(QStringLiteral("9"));
    QTest::keyClick(FrmEditar->edt_texto, Qt::Key_Back);
    EXPECT_FALSE(FrmEditar->isVisible());

    // A refused save keeps the editor open and runs nothing either.
    editQtde();
    FrmEditar->edt_texto->clear();
    tapSave();
    EXPECT_TRUE(FrmEditar->isVisible());
    EXPECT_EQ(shownMessages(FrmEditar), QStringList{QStringLiteral("Esse campo é obrigatório")});

    EXPECT_EQ(m_qtde->text(), QStringLiteral("1"));
    EXPECT_TRUE(m_senders.empty());
}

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
        FrmPrincipal->EditarCampo(m_preco, tipo, QStringLiteral("Título"), QString(),
                                  QStringLiteral("N"), QString::fromUtf8(c.valor), 10, nullptr);
        QString shown;
        if (tipo == u"SENHA")
            shown = FrmEditar->edt_senha->text();
        else if (tipo == u"VALOR")
            shown = FrmEditar->lbl_valor->text();
        else if (tipo == u"DATA")
            shown = FrmEditar->dt_data->date().toString(QStringLiteral("dd/MM/yyyy"));
        else
            shown = FrmEditar->m_memo->toPlainText();
        EXPECT_EQ(shown, QString::fromUtf8(c.shown));
        QTest::mouseClick(FrmEditar->imgVoltar, Qt::LeftButton);
    }
    FrmPrincipal->EditarCampo(m_preco, QStringLiteral("DATA"), QStringLiteral("Data"), QString(),
                              QStringLiteral("N"), QStringLiteral("ontem"), 10, nullptr);
    EXPECT_EQ(FrmEditar->dt_data->date(), QDate::currentDate());
    EXPECT_EQ(FrmEditar->edt_texto->placeholderText(), QStringLiteral("Informe..."));
}

TEST_F(EditarCampoTest, ValorEditTypedOnTheKeypadReachesTheLabel) {
    FrmPrincipal->EditarCampo(m_preco, QStringLiteral("VALOR"), QStringLiteral("Valor do Item"),
                              QString(), QStringLiteral("S"), m_preco->text(), 10,
                              [this](QObject* Sender) { record(Sender); });
    ASSERT_TRUE(FrmEditar->layout_valor->isVisible());
    QTest::mouseClick(FrmEditar->Label1, Qt::LeftButton); // "7"
    QTest::mouseClick(FrmEditar->img_backspace, Qt::LeftButton);
    QTest::mouseClick(FrmEditar->Label10, Qt::LeftButton); // "00"
    EXPECT_EQ(FrmEditar->lbl_valor->text(), QStringLiteral("123.456,00"));
    tapSave();
    EXPECT_EQ(m_preco->text(), QStringLiteral("123.456,00"));
    EXPECT_EQ(m_senders.size(), 1u);
}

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
        FrmPrincipal->EditarCampo(m_qtde, QStringLiteral("EDIT"), QStringLiteral("Qtde"), QString(),
                                  QStringLiteral("S"), QString::fromLatin1(c.valor), c.tamanho,
                                  nullptr);
        EXPECT_EQ(FrmEditar->edt_texto->maxLength(), c.maxLength) << c.valor;
        EXPECT_EQ(FrmEditar->edt_texto->text(), QString::fromLatin1(c.valor));
        QTest::mouseClick(FrmEditar->imgVoltar, Qt::LeftButton);
    }
}

TEST_F(EditarCampoTest, ANewerCallReplacesAnOpenEdit) {
    editQtde();
    FrmPrincipal->EditarCampo(m_preco, QStringLiteral("VALOR"), QStringLiteral("Valor do Item"),
                              QString(), QStringLiteral("S"), m_preco->text(), 10,
                              [this](QObject* Sender) { record(Sender); });
    // The open editor is rearranged for the newer mode.
    EXPECT_TRUE(FrmEditar->layout_valor->isVisible());
    EXPECT_FALSE(FrmEditar->layout_edit->isVisible());
    tapSave();
    ASSERT_EQ(m_senders.size(), 1u);
    EXPECT_EQ(m_senders[0], m_preco);
    EXPECT_EQ(m_qtde->text(), QStringLiteral("1"));
}

TEST_F(EditarCampoTest, CallbackMayOpenTheEditorAgain) {
    FrmPrincipal->EditarCampo(
        m_qtde, QStringLiteral("EDIT"), QStringLiteral("Quantidade do Item"), QString(),
        QStringLiteral("S"), m_qtde->text(), 10, [this](QObject* Sender) {
            record(Sender);
            FrmPrincipal->EditarCampo(m_preco, QStringLiteral("EDIT"),
                                      QStringLiteral("Valor do Item"), QString(),
                                      QStringLiteral("S"), m_preco->text(), 10,
                                      [this](QObject* Second) { record(Second); });
        });
    typeIntoEdit(QStringLiteral("4"));
    tapSave();
    ASSERT_TRUE(FrmEditar->isVisible());
    EXPECT_EQ(FrmEditar->lbl_titulo->text(), QStringLiteral("Valor do Item"));
    typeIntoEdit(QStringLiteral("5"));
    tapSave();
    EXPECT_FALSE(FrmEditar->isVisible());
    EXPECT_EQ(m_qtde->text(), QStringLiteral("4"));
    EXPECT_EQ(m_preco->text(), QStringLiteral("5"));
    EXPECT_EQ(m_senders, (std::vector<QObject*>{m_qtde, m_preco}));
}

TEST_F(EditarCampoTest, NoCallbackForALabelDestroyedMeanwhile) {
    editQtde();
    delete m_qtde;
    m_qtde = nullptr;
    typeIntoEdit(QStringLiteral("4"));
    tapSave();
    EXPECT_FALSE(FrmEditar->isVisible());
    EXPECT_TRUE(m_senders.empty());
}

TEST_F(EditarCampoTest, EditorGoesWithTheMainForm) {
    editQtde();
    ASSERT_FALSE(FrmEditar.isNull());
    m_principal.reset();
    EXPECT_TRUE(FrmEditar.isNull());
    EXPECT_TRUE(FrmPrincipal.isNull());
}

} // namespace
