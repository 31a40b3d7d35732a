#pragma once

#include "collector/camera/TVideoSource.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>

namespace tallyra::testing {

// A video frame holding picture, as a camera would deliver it.
QVideoFrame videoFrame(const QImage& picture);

// A stand-in for the camera: once started it feeds its pictures into the sink, each time in a
// new frame as a camera delivers them, one frame per
// timer tick, in order, repeating the list from the start when it runs out (or holding the
// last one when `loop` is off). A manual source sends a frame only when sendNext is called.
class TestVideoSource final : public tallyra::collector::TVideoSource {
    Q_OBJECT

public:
    explicit TestVideoSource(QList<QImage> pictures, bool loop = true, bool present = true);

    void setManual(bool manual) { m_manual = manual; }

    bool available() const override { return m_present; }
    void start(QVideoSink* sink) override;
    void stop() override;

    int framesSent() const { return m_sent; }
    bool running() const { return m_sink != nullptr; }
    // Sends one frame now, as the camera does when a new picture is ready.
    void sendNext();

private:
    QList<QImage> m_pictures;
    bool m_loop;
    bool m_present;
    bool m_manual = false;
    QPointer<QVideoSink> m_sink;
    QTimer m_timer;
    int m_next = 0;
    int m_sent = 0;
};

} // namespace tallyra::testing
