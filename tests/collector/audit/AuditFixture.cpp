#include "tests/collector/audit/AuditFixture.h"

#include "collector/app/Ligacoes.h"
#include "collector/editor/FrmEditar.h"
#include "collector/search/TProdutoListModel.h"
#include "collector/search/TProdutoListView.h"
#include "tests/collector/support/MessageBoxes.h"
#include "tests/collector/support/WaitFor.h"

#include <QLineEdit>
#include <QTest>
#include <QToolButton>

using namespace tallyra::collector;

namespace tallyra::testing {

void AuditFixture::SetUp() {
    QLocale::setDefault(brazil());
    SearchFixture::SetUp();
    module->setNumberLocale(brazil());
    principal = std::make_unique<TFrmPrincipal>();
    FrmPrincipal = principal.get();
}

TFrmPesquisaProduto* AuditFixture::openScreen() {
    TFrmPesquisaProduto* opened = SearchFixture::openScreen();
    LigarPesquisa(*opened);
    return opened;
}

void AuditFixture::TearDown() {
    if (FrmAuditoria)
        dismissMessages(FrmAuditoria);
    dismissMessages(principal.get());
    // The audit screen and the field editor belong to the main form.
    principal.reset();
    EXPECT_TRUE(FrmAuditoria.isNull());
    SearchFixture::TearDown();
    QLocale::setDefault(QLocale::system());
}

TFrmAuditoria* AuditFixture::tapRow(int row) {
    TProdutoListView* list = screen->lv_produto;
    list->scrollTo(screen->model()->index(row, 0));
    settle();
    const QRect rect = list->visualRect(screen->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    settle();
    if (FrmAuditoria) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(FrmAuditoria));
    }
    return FrmAuditoria;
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
    ASSERT_TRUE(FrmEditar);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FrmEditar));
    FrmEditar->edt_texto->setText(text);
    QTest::mouseClick(FrmEditar->img_salvar, Qt::LeftButton);
    settle();
    ASSERT_FALSE(FrmEditar->isVisible());
}

QStringList AuditFixture::auditMessages() const {
    return FrmAuditoria ? openMessages(FrmAuditoria) : QStringList();
}

QStringList AuditFixture::searchMessages() const {
    return openMessages(screen);
}

} // namespace tallyra::testing
