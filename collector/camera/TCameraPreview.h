#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

namespace tallyra::collector {

// The live picture of the camera screen: the latest frame filling the widget (cut at the
// edges rather than letterboxed), darkened outside the aiming frame, with the frame's corners
// and a red aiming line, as scanner apps show them. Before the first frame, or when there is
// no camera, it shows a text on black.
class TCameraPreview final : public QWidget {
    Q_OBJECT

public:
    explicit TCameraPreview(QWidget* parent = nullptr);

    void setFrame(const QImage& frame);
    void clearFrame();
    void setText(const QString& text);
    // True once a frame is shown.
    bool hasFrame() const { return !m_frame.isNull(); }

    // The aiming frame within a widget of the given size.
    static QRectF aimArea(const QSizeF& size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_frame;
    QString m_text;
};

} // namespace tallyra::collector
