#pragma once

#include <QAbstractButton>
#include <QColor>

class QVariantAnimation;

namespace tallyra::app {

// An on/off switch: a rounded track with a knob that slides to the right when on.
// Checkable; a click or the space key flips it and emits toggled().
class ToggleSwitch final : public QAbstractButton {
    Q_OBJECT

public:
    explicit ToggleSwitch(QWidget* parent = nullptr);

    QSize sizeHint() const override;

    void setOnColor(const QColor& color);
    void setOffColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void animateTo(bool checked);

    QVariantAnimation* m_animation = nullptr; // owned through the QObject parent
    qreal m_knob = 0.0;                       // 0 = off (left), 1 = on (right)
    QColor m_onColor{0x1F, 0x9D, 0x6A};
    QColor m_offColor{0xC4, 0xCB, 0xD5};
};

} // namespace tallyra::app
