#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace tallyra::collector {

// A thin indeterminate progress bar: a segment of the colour given runs from left to right
// over a pale track of the same colour, for as long as the bar is shown.
class TBarraProgresso final : public QWidget {
    Q_OBJECT

public:
    explicit TBarraProgresso(const QColor& color, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor m_color;
    QVariantAnimation* m_animation;
};

} // namespace tallyra::collector
