#include "MessageBoxWatcher.h"

#include <QApplication>

namespace tallyra::testing {

MessageBoxWatcher::MessageBoxWatcher() {
    // Polled: a modal box runs its own event loop, in which this timer keeps firing.
    m_timer.setInterval(5);
    connect(&m_timer, &QTimer::timeout, this, &MessageBoxWatcher::answerOpenBox);
    m_timer.start();
}

int MessageBoxWatcher::countStartingWith(const QString& prefix) const {
    int n = 0;
    for (const QString& text : m_texts)
        n += text.startsWith(prefix) ? 1 : 0;
    return n;
}

void MessageBoxWatcher::answerOpenBox() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    m_texts.append(box->text());
    m_icons.append(box->icon());
    box->done(QMessageBox::Ok);
}

} // namespace tallyra::testing
