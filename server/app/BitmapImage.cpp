#include "server/app/BitmapImage.h"

#include <QPainter>

namespace tallyra::app {

BitmapImage::BitmapImage(QWidget* parent)
    : QWidget(parent) {}

void BitmapImage::setBitmap(const QImage& bitmap) {
    m_bitmap = bitmap;
    update();
}

void BitmapImage::setInterpolation(bool on) {
    m_interpolation = on;
    update();
}

void BitmapImage::paintEvent(QPaintEvent*) {
    if (m_bitmap.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, m_interpolation);
    painter.drawImage(rect(), m_bitmap);
}

} // namespace tallyra::app
