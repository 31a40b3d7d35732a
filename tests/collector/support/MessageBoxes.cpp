/*
 * Finds the message boxes showing under a widget, to read their texts or to dismiss them. Both
 * functions go through the same search, and a null parent simply has no boxes.
 */
#include "tests/collector/support/MessageBoxes.h"

#include "tests/collector/support/WaitFor.h"

#include <QAbstractButton>
#include <QMessageBox>

namespace tallyra::testing {

namespace {

QList<QMessageBox*> openBoxes(const QWidget* parent) {
    QList<QMessageBox*> boxes;
    for (QMessageBox* box : parent->findChildren<QMessageBox*>()) {
        // A closed box may remain a child until it is deleted, so only visible ones count.
        if (box->isVisible())
            boxes.append(box);
    }
    return boxes;
}

} // namespace

QStringList openMessages(const QWidget* parent) {
    QStringList texts;
    if (!parent)
        return texts;
    for (const QMessageBox* box : openBoxes(parent))
        texts.append(box->text());
    return texts;
}

void dismissMessages(QWidget* parent) {
    if (!parent)
        return;
    // As the user does it: a tap on the box's button.
    for (QMessageBox* box : openBoxes(parent)) {
        if (QAbstractButton* ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->close();
    }
    // Lets the events posted by the closing boxes run before the caller looks again.
    settle();
}

} // namespace tallyra::testing
