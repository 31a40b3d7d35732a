#pragma once

#include <QString>

class QWidget;

namespace tallyra::collector {

// The plain message box of the collector's screens: one text and an OK button over parent's
// window. It does not block the caller: the box is window-modal and deletes itself when
// dismissed, as a phone's alert does. The box is a child of parent (findChild<QMessageBox*>).
void ShowMessage(QWidget* parent, const QString& text);

} // namespace tallyra::collector
