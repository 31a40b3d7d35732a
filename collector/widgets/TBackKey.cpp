/*
 * Filters key events sent to a screen and to the controls it registers, swallowing both halves of
 * a Back key stroke and running the handler on the release.
 */
#include "collector/widgets/TBackKey.h"

#include <utility>

#include <QKeyEvent>
#include <QWidget>

namespace tallyra::collector {

TBackKey::TBackKey(QWidget* screen, Handler onRelease)
    : QObject(screen)
    , m_onRelease(std::move(onRelease)) {
    screen->installEventFilter(this);
}

void TBackKey::watch(QWidget* control) {
    control->installEventFilter(this);
}

bool TBackKey::eventFilter(QObject* watched, QEvent* event) {
    const bool press = event->type() == QEvent::KeyPress;
    if (!press && event->type() != QEvent::KeyRelease)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Back)
        return QObject::eventFilter(watched, event);
    // An empty handler still leaves the key consumed, at press and at release alike.
    key->accept();
    if (!press && m_onRelease)
        m_onRelease(key);
    return true;
}

} // namespace tallyra::collector
