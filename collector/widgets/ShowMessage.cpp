#include "collector/widgets/ShowMessage.h"

#include <QMessageBox>

namespace tallyra::collector {

void ShowMessage(QWidget* parent, const QString& text) {
    auto* box = new QMessageBox(parent); // owned by parent until it deletes itself on close
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::NoIcon);
    box->setWindowTitle(QStringLiteral("Tallyra"));
    box->setText(text);
    box->setTextFormat(Qt::PlainText);
    box->setStandardButtons(QMessageBox::Ok);
    box->setStyleSheet(QStringLiteral(
        "QMessageBox { background: #FFFFFF; border: 1px solid #DADDE2; }"
        "QMessageBox QLabel { color: #323232; font-size: 16px; min-width: 240px; padding: 8px 4px;"
        " }"
        "QMessageBox QPushButton { color: #4D7EC3; background: transparent; border: none;"
        " font-size: 15px; font-weight: 600; padding: 8px 18px; min-width: 64px; }"
        "QMessageBox QPushButton:pressed { background: #E6ECF6; border-radius: 4px; }"));
    box->open();
}

} // namespace tallyra::collector
