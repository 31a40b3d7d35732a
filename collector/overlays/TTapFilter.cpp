#include "collector/overlays/TTapFilter.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QWidget>

namespace tallyra::collector {

TTapFilter::TTapFilter(QWidget* target)
    : QObject(target)
    , m_target(target) {
    target->installEventFilter(this);
}

bool TTapFilter::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_target)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton)
            setPressed(true);
        return true;
    }
    case QEvent::MouseMove: {
        // Sliding the finger off the target cancels the tap, as on a phone.
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (m_pressed && !m_target->rect().contains(mouse->position().toPoint()))
            setPressed(false);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return true;
        const bool wasPressed = m_pressed;
        setPressed(false);
        if (wasPressed && m_target->rect().contains(mouse->position().toPoint())) {
            // Nothing of this object is touched after the signal: a handler may delete the
            // target, and this filter with it.
            QWidget* sender = m_target;
            emit tapped(sender);
        }
        return true;
    }
    case QEvent::Hide:
        // A target hidden under the finger never sees the release.
        setPressed(false);
        return false;
    default:
        return false;
    }
}

void TTapFilter::setPressed(bool pressed) {
    if (pressed == m_pressed)
        return;
    m_pressed = pressed;
    if (!m_pressedColor.isValid() || !m_target)
        return;
    QPalette palette = m_target->palette();
    if (pressed) {
        m_savedAutoFill = m_target->autoFillBackground();
        m_savedBackground = palette.color(QPalette::Window);
        palette.setColor(QPalette::Window, m_pressedColor);
        m_target->setAutoFillBackground(true);
    } else {
        palette.setColor(QPalette::Window, m_savedBackground);
        m_target->setAutoFillBackground(m_savedAutoFill);
    }
    m_target->setPalette(palette);
}

} // namespace tallyra::collector
