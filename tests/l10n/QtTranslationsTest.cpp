/*
 * Installs Qt's translations on the running application and reads back texts that Qt itself
 * supplies, on dialog buttons and in a text field's context menu. Mnemonic marks and shortcuts are
 * stripped first, so only the words are compared.
 */
#include "l10n/QtTranslations.h"

#include <gtest/gtest.h>

#include <memory>

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

namespace {

QString withoutMnemonic(QString text) {
    return text.remove(u'&');
}

// The words a shop's staff meet in our windows that come from Qt rather than from us.
TEST(QtTranslations, StandardButtonsAndTextFieldMenuReadInPortuguese) {
    // Comes before the widgets are made, because they look up their texts when created.
    ASSERT_TRUE(tallyra::l10n::installQtTranslations(*qApp));

    QDialogButtonBox buttons(QDialogButtonBox::Cancel | QDialogButtonBox::Yes |
                             QDialogButtonBox::No);
    EXPECT_EQ(withoutMnemonic(buttons.button(QDialogButtonBox::Cancel)->text()), "Cancelar");
    EXPECT_EQ(withoutMnemonic(buttons.button(QDialogButtonBox::Yes)->text()), "Sim");
    EXPECT_EQ(withoutMnemonic(buttons.button(QDialogButtonBox::No)->text()), "Não");

    QLineEdit field;
    field.setText(QStringLiteral("13,50"));
    // The caller owns the menu that createStandardContextMenu returns, hence the unique_ptr.
    const std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    QStringList texts;
    // An action's text may carry its shortcut after a tab: "&Copiar\tCtrl+C" is reduced to
    // "Copiar".
    for (const QAction* action : menu->actions())
        texts << withoutMnemonic(action->text()).section(u'\t', 0, 0);
    EXPECT_TRUE(texts.contains("Copiar")) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains("Colar")) << texts.join(u'|').toStdString();
}

} // namespace
