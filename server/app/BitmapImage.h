#pragma once

#include <QImage>
#include <QWidget>

namespace tallyra::app {

// An image control holding a bitmap that it draws stretched over its whole area; with
// interpolation off every source pixel stays a sharp block (a QR code's modules).
class BitmapImage final : public QWidget {
    Q_OBJECT

public:
    explicit BitmapImage(QWidget* parent = nullptr);

    const QImage& bitmap() const { return m_bitmap; }
    void setBitmap(const QImage& bitmap); // a null image leaves the control empty

    bool interpolation() const { return m_interpolation; }
    void setInterpolation(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_bitmap;
    bool m_interpolation = true;
};

} // namespace tallyra::app
