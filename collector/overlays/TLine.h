#pragma once

#include <QColor>
#include <QWidget>

namespace tallyra::collector {

// A thin horizontal separator drawn across the middle of its height, with a stroke colour,
// thickness and an opacity of its own. It takes taps and does nothing with them.
class TLine final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double opacity READ opacity WRITE setOpacity)
public:
    explicit TLine(QWidget* parent);

    QColor strokeColor() const { return m_stroke; }
    void setStrokeColor(const QColor& color);
    double strokeThickness() const { return m_thickness; }
    void setStrokeThickness(double thickness);
    double opacity() const { return m_opacity; }
    void setOpacity(double opacity);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QColor m_stroke = Qt::black;
    double m_thickness = 1.0;
    double m_opacity = 1.0;
};

} // namespace tallyra::collector
