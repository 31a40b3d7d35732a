#include "server/app/ToggleSwitch.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace tallyra::app {

namespace {

QColor mix(const QColor& from, const QColor& to, qreal t) {
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * t,
                            from.greenF() + (to.greenF() - from.greenF()) * t,
                            from.blueF() + (to.blueF() - from.blueF()) * t);
}

} // namespace

ToggleSwitch::ToggleSwitch(QWidget* parent)
    : QAbstractButton(parent)
    , m_animation(new QVariantAnimation(this)) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // Keyboard focus by Tab only, so a mouse click leaves no focus ring behind.
    setFocusPolicy(Qt::TabFocus);
    m_animation->setDuration(140);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_knob = value.toReal();
        update();
    });
    connect(this, &QAbstractButton::toggled, this, &ToggleSwitch::animateTo);
}

QSize ToggleSwitch::sizeHint() const {
    return {46, 27};
}

void ToggleSwitch::setOnColor(const QColor& color) {
    m_onColor = color;
    update();
}

void ToggleSwitch::setOffColor(const QColor& color) {
    m_offColor = color;
    update();
}

void ToggleSwitch::animateTo(bool checked) {
    m_animation->stop();
    m_animation->setStartValue(m_knob);
    m_animation->setEndValue(checked ? 1.0 : 0.0);
    m_animation->start();
}

bool ToggleSwitch::hitButton(const QPoint& pos) const {
    return rect().contains(pos);
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    // A state set with signals blocked starts no animation, so the resting place follows
    // the checked state itself.
    const qreal knob =
        m_animation->state() == QAbstractAnimation::Running ? m_knob : (isChecked() ? 1.0 : 0.0);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.45);

    const QRectF track = QRectF(rect()).adjusted(1.5, 2.5, -1.5, -2.5);
    const qreal radius = track.height() / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(mix(m_offColor, m_onColor, knob));
    painter.drawRoundedRect(track, radius, radius);

    const qreal margin = 2.5;
    const qreal diameter = track.height() - 2 * margin;
    const qreal travel = track.width() - 2 * margin - diameter;
    const QRectF knobRect(track.left() + margin + travel * knob, track.top() + margin, diameter,
                          diameter);
    painter.setBrush(QColor(0, 0, 0, 40));
    painter.drawEllipse(knobRect.translated(0, 0.8));
    painter.setBrush(Qt::white);
    painter.drawEllipse(knobRect);

    if (hasFocus()) {
        QPen focus(palette().color(QPalette::Highlight), 1.5);
        painter.setPen(focus);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 1.5, -0.75, -1.5), radius + 1,
                                radius + 1);
    }
}

} // namespace tallyra::app
