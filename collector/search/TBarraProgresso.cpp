#include "collector/search/TBarraProgresso.h"

#include <QPainter>
#include <QVariantAnimation>

namespace tallyra::collector {

namespace {

// One run of the segment across the bar.
constexpr int kRunMs = 1100;
// The segment's share of the bar's width.
constexpr qreal kSegment = 0.35;

} // namespace

TBarraProgresso::TBarraProgresso(const QColor& color, QWidget* parent)
    : QWidget(parent)
    , m_color(color)
    , m_animation(new QVariantAnimation(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(kRunMs);
    m_animation->setLoopCount(-1);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_animation, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void TBarraProgresso::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    QPainter painter(this);
    QColor track = m_color;
    track.setAlphaF(0.25f);
    painter.fillRect(rect(), track);

    // The segment enters from the left edge and leaves past the right one.
    const qreal progress = m_animation->currentValue().toDouble();
    const qreal segment = width() * kSegment;
    const qreal left = -segment + progress * (width() + segment);
    painter.fillRect(QRectF(left, 0, segment, height()), m_color);
}

void TBarraProgresso::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_animation->start();
}

void TBarraProgresso::hideEvent(QHideEvent* event) {
    m_animation->stop();
    QWidget::hideEvent(event);
}

} // namespace tallyra::collector
