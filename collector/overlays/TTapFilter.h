#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>

class QWidget;

namespace tallyra::collector {

// Turns a widget into a tap target: the widget keeps every mouse press, move and release for
// itself (nothing reaches the controls below it or its parent), and a press followed by a
// release inside the widget is reported as one tap, like a finger lifted on a button.
// Optionally the widget's background is tinted while the finger is down, the feedback a
// touch screen user expects from a row. The filter is a child of its widget and goes with it.
class TTapFilter final : public QObject {
    Q_OBJECT
public:
    explicit TTapFilter(QWidget* target);

    // Background tint while pressed; an invalid colour (the default) means no tint.
    void setPressedColor(const QColor& color) { m_pressedColor = color; }

signals:
    // Sender is the tapped widget. A receiver may delete the widget (and so this filter).
    void tapped(QObject* Sender);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setPressed(bool pressed);

    QPointer<QWidget> m_target;
    QColor m_pressedColor;
    bool m_pressed = false;
    bool m_savedAutoFill = false;
    QColor m_savedBackground;
};

} // namespace tallyra::collector
