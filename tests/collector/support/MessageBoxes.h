#pragma once

#include <QStringList>

class QWidget;

namespace tallyra::testing {

// The texts of the message boxes open over parent (its child boxes), oldest first.
QStringList openMessages(const QWidget* parent);
// Dismisses every message box open over parent.
void dismissMessages(QWidget* parent);

} // namespace tallyra::testing
