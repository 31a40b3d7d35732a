/*
 * Builds a main form and the TLigacoes that joins it to the search screen, then drives the screens
 * with mouse clicks as a user would. SetUp creates the form before the TLigacoes that refers to
 * it, and openScreen connects the search screen it opens. The audit screen comes from a row tap,
 * so a test calls tapRow before tapSave or before editField on one of that screen's labels.
 */
#include "tests/collector/audit/AuditFixture.h"

#include "collector/editor/FrmEditar.h"
#include "collector/search/TProdutoListModel.h"
#include "collector/search/TProdutoListView.h"
#include "tests/collector/support/MessageBoxes.h"
#include "tests/collector/support/WaitFor.h"

#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace tallyra::collector;

namespace tallyra::testing {

void AuditFixture::SetUp() {
    QLocale::setDefault(brazil());
    SearchFixture::SetUp();
    module->setNumberLocale(brazil());
    principal = std::make_unique<TFrmPrincipal>();
    ligacoes = std::make_unique<TLigacoes>(*module, fila(), *principal);
}

TFrmPesquisaProduto* AuditFixture::openScreen() {
    TFrmPesquisaProduto* opened = SearchFixture::openScreen();
    ligacoes->LigarPesquisa(*opened);
    return opened;
}

void AuditFixture::TearDown() {
    if (auditoria())
        dismissMessages(auditoria());
    dismissMessages(principal.get());
    // The audit screen and the field editor belong to the main form.
    const QPointer<TFrmAuditoria> tela = auditoria();
    // The wiring refers to the main form, so it goes first. The pointer tela had to be taken
    // before this line because auditoria() reads through ligacoes; it turns null once the main
    // form has deleted the screen.
    ligacoes.reset();
    principal.reset();
    EXPECT_TRUE(tela.isNull());
    SearchFixture::TearDown();
    QLocale::setDefault(QLocale::system());
}

TFrmAuditoria* AuditFixture::tapRow(int row) {
    TProdutoListView* list = screen->lv_produto;
    // visualRect answers in viewport coordinates, so the row is scrolled into view first;
    // otherwise the click could land outside the visible part of the list.
    list->scrollTo(screen->model()->index(row, 0));
    settle();
    const QRect rect = list->visualRect(screen->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    settle();
    if (auditoria()) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(auditoria()));
        // A loaded machine may take long to answer: that is no missing network.
        auditoria()->setEsperaPorResposta(std::chrono::seconds(30));
    }
    return auditoria();
}

void AuditFixture::tapSave() {
    TFrmAuditoria* tela = auditoria();
    ASSERT_TRUE(tela);
    // The spy is attached before the click so that a save which ends within the click itself is
    // still counted.
    QSignalSpy terminado(tela, &TFrmAuditoria::salvamentoTerminado);
    QTest::mouseClick(tela->img_salvar, Qt::LeftButton);
    // A save that started disables the icon until it ends.
    if (!tela->img_salvar->isEnabled() || !terminado.isEmpty()) {
        EXPECT_TRUE(waitFor([&] { return !terminado.isEmpty(); }));
    }
    settle();
}

int AuditFixture::rowOf(qint32 codigo) const {
    for (int row = 0; row < screen->model()->count(); ++row) {
        if (screen->model()->produto(row).codigo == codigo)
            return row;
    }
    return -1;
}

void AuditFixture::editField(QWidget* label, const QString& text) {
    QTest::mouseClick(label, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor()));
    editor().edt_texto->setText(text);
    QTest::mouseClick(editor().img_salvar, Qt::LeftButton);
    settle();
    ASSERT_FALSE(editor().isVisible());
}

QStringList AuditFixture::auditMessages() const {
    return auditoria() ? openMessages(auditoria()) : QStringList();
}

QStringList AuditFixture::searchMessages() const {
    return openMessages(screen);
}

} // namespace tallyra::testing
