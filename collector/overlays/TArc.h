#pragma once

#include <QColor>
#include <QWidget>

namespace tallyra::collector {

// An open arc of an ellipse inscribed in the widget, drawn clockwise from startAngle over
// endAngle degrees (0 = three o'clock), with round stroke ends and no fill. rotationAngle
// turns the whole drawing about the widget's centre, which is what a spinner animates.
// Taps go through it.
class TArc final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double rotationAngle READ rotationAngle WRITE setRotationAngle)
public:
    explicit TArc(QWidget* parent);

    double startAngle() const { return m_startAngle; }
    void setStartAngle(double degrees);
    double endAngle() const { return m_endAngle; }
    void setEndAngle(double degrees);
    QColor strokeColor() const { return m_stroke; }
    void setStrokeColor(const QColor& color);
    double strokeThickness() const { return m_thickness; }
    void setStrokeThickness(double thickness);
    double rotationAngle() const { return m_rotation; }
    void setRotationAngle(double degrees);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_startAngle = 0.0;
    double m_endAngle = 270.0;
    QColor m_stroke = Qt::black;
    double m_thickness = 1.0;
    double m_rotation = 0.0;
};

} // namespace tallyra::collector
