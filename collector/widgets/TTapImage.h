#pragma once

#include <functional>

#include <QWidget>

namespace tallyra::collector {

// A picture that may act as a button: drawn by a function at the widget's size, so it stays
// sharp at any screen density. When tappable, `clicked` fires when a press is released inside
// it, and the picture dims while held, as a touched button does.
class TTapImage final : public QWidget {
    Q_OBJECT

public:
    using Picture = std::function<void(QPainter& painter, const QRectF& area)>;

    explicit TTapImage(QWidget* parent = nullptr);

    void setPicture(Picture picture);
    void setTappable(bool tappable);
    bool tappable() const { return m_tappable; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void setPressed(bool pressed);

    Picture m_picture;
    bool m_tappable = true;
    bool m_pressed = false;
};

} // namespace tallyra::collector
