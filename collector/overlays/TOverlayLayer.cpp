#include "collector/overlays/TOverlayLayer.h"

#include <QChildEvent>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QRegion>
#include <QWheelEvent>

namespace tallyra::collector {

TOverlayLayer::TOverlayLayer(QWidget* parent, HitMode mode)
    : QWidget(parent)
    , m_hitMode(mode)
    , m_effect(new QGraphicsOpacityEffect(this)) {
    // The effect costs an off-screen pass per paint; it is only switched on while the layer
    // is actually translucent.
    m_effect->setOpacity(1.0);
    m_effect->setEnabled(false);
    setGraphicsEffect(m_effect);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    if (parent)
        parent->installEventFilter(this);
    followParent();
    updateHitArea();
}

void TOverlayLayer::setOpacity(double opacity) {
    m_opacity = qBound(0.0, opacity, 1.0);
    m_effect->setOpacity(m_opacity);
    m_effect->setEnabled(m_opacity < 1.0);
}

bool TOverlayLayer::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::ChildAdded: {
        // Children's moves and size changes decide where a pass-through layer can be hit.
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType())
            child->installEventFilter(this);
        break;
    }
    case QEvent::ChildRemoved:
        updateHitArea();
        break;
    case QEvent::ParentChange:
        if (QWidget* parent = parentWidget())
            parent->installEventFilter(this);
        followParent();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool TOverlayLayer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize)
            followParent();
    } else if (watched->parent() == this) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            updateHitArea();
            break;
        default:
            break;
        }
    }
    return false;
}

void TOverlayLayer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateHitArea();
    emit resized();
}

void TOverlayLayer::followParent() {
    if (QWidget* parent = parentWidget())
        setGeometry(parent->rect());
}

void TOverlayLayer::updateHitArea() {
    if (m_hitMode != HitMode::ChildrenOnly)
        return;
    QRegion area;
    for (QObject* child : children()) {
        if (!child->isWidgetType())
            continue;
        auto* widget = static_cast<QWidget*>(child);
        if (!widget->isHidden())
            area += widget->geometry();
    }
    area &= rect();
    // An empty mask would mean "no mask" (the whole layer); with nothing to hit, the layer
    // lets every event through instead.
    setAttribute(Qt::WA_TransparentForMouseEvents, area.isEmpty());
    if (!area.isEmpty())
        setMask(area);
}

// Taps that reach the layer itself are dropped here so that they never travel on to the
// parent: in Blocking mode these are all taps, in ChildrenOnly mode those that a child let
// through.
void TOverlayLayer::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void TOverlayLayer::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

void TOverlayLayer::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
}

void TOverlayLayer::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
}

void TOverlayLayer::wheelEvent(QWheelEvent* event) {
    event->accept();
}

bool TOverlayLayer::focusNextPrevChild(bool next) {
    if (m_hitMode == HitMode::Blocking)
        return true;
    return QWidget::focusNextPrevChild(next);
}

} // namespace tallyra::collector
