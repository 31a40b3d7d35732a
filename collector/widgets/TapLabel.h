#pragma once

#include <QLabel>

namespace tallyra::collector {

// A label that answers a tap: `clicked` fires when a press is released inside it. While it is
// held down its dynamic property "pressed" is true, so a style sheet can show the touch.
class TapLabel : public QLabel {
    Q_OBJECT
public:
    explicit TapLabel(QWidget* parent = nullptr);
    explicit TapLabel(const QString& text, QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void setPressed(bool pressed);

    bool m_pressed = false;
};

} // namespace tallyra::collector
