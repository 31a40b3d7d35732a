#pragma once

#include <QColor>
#include <QWidget>

namespace tallyra::collector {

// A drawn rectangle: solid fill, optional stroke, rounded corners and an opacity of its own.
// The opacity applies to the rectangle's own drawing, not to its children. By default it
// takes taps (and does nothing with them), so what lies below cannot be reached through it;
// setHitTest(false) lets taps pass through it and its children.
class TRectangle final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double opacity READ opacity WRITE setOpacity)
public:
    explicit TRectangle(QWidget* parent);

    QColor fillColor() const { return m_fill; }
    void setFillColor(const QColor& color);
    // An invalid colour (the default) means no stroke.
    QColor strokeColor() const { return m_stroke; }
    void setStrokeColor(const QColor& color);
    double strokeThickness() const { return m_strokeThickness; }
    void setStrokeThickness(double thickness);
    double xRadius() const { return m_xRadius; }
    double yRadius() const { return m_yRadius; }
    void setCornerRadii(double xRadius, double yRadius);
    double opacity() const { return m_opacity; }
    void setOpacity(double opacity);
    bool hitTest() const { return !testAttribute(Qt::WA_TransparentForMouseEvents); }
    void setHitTest(bool hitTest);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QColor m_fill = Qt::white;
    QColor m_stroke;
    double m_strokeThickness = 1.0;
    double m_xRadius = 0.0;
    double m_yRadius = 0.0;
    double m_opacity = 1.0;
};

} // namespace tallyra::collector
