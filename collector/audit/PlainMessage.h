#pragma once

#include <QString>

class QWidget;

namespace tallyra::collector {

// The app's plain message box: the text and an OK button over `parent`'s window. It does not
// block the caller (the box is window-modal and deletes itself when dismissed), so a screen can
// go on after showing it, as a phone's message does.
void showPlainMessage(QWidget* parent, const QString& text);

} // namespace tallyra::collector
