#include "collector/audit/PlainMessage.h"

#include <QMessageBox>

namespace tallyra::collector {

void showPlainMessage(QWidget* parent, const QString& text) {
    auto* box = new QMessageBox(parent); // owned by parent until it deletes itself on close
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::NoIcon);
    box->setWindowTitle(QStringLiteral("Tallyra"));
    box->setText(text);
    box->setStandardButtons(QMessageBox::Ok);
    box->open();
}

} // namespace tallyra::collector
