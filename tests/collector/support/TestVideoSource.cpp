/*
 * Turns still pictures into video frames and feeds them to a sink, by timer or by hand. start sets
 * the sink and rewinds to the first picture, and sendNext converts and delivers one picture at a
 * time. Without a sink or pictures sendNext does nothing.
 */
#include "tests/collector/support/TestVideoSource.h"

#include <cstring>
#include <utility>

#include <QVideoFrameFormat>

namespace tallyra::testing {

QVideoFrame videoFrame(const QImage& picture) {
    // ARGB32 lies in memory as B, G, R, A on little-endian machines: the camera format BGRA.
    const QImage source = picture.convertToFormat(QImage::Format_ARGB32);
    QVideoFrame frame(QVideoFrameFormat(source.size(), QVideoFrameFormat::Format_BGRA8888));
    if (!frame.map(QVideoFrame::WriteOnly))
        return QVideoFrame();
    const int rowBytes = source.width() * 4;
    // Copied row by row, since the frame's bytes per line may exceed the picture's width times
    // four.
    for (int y = 0; y < source.height(); ++y)
        std::memcpy(frame.bits(0) + y * frame.bytesPerLine(0), source.constScanLine(y),
                    static_cast<std::size_t>(rowBytes));
    frame.unmap();
    return frame;
}

TestVideoSource::TestVideoSource(QList<QImage> pictures, bool loop, bool present)
    : m_loop(loop)
    , m_present(present) {
    m_pictures = std::move(pictures);
    m_timer.setInterval(15);
    connect(&m_timer, &QTimer::timeout, this, &TestVideoSource::sendNext);
}

void TestVideoSource::start(QVideoSink* sink) {
    m_sink = sink;
    m_next = 0;
    if (!m_manual)
        m_timer.start();
}

void TestVideoSource::stop() {
    m_timer.stop();
    m_sink.clear();
}

void TestVideoSource::sendNext() {
    if (!m_sink || m_pictures.isEmpty())
        return;
    // After three pictures m_next is 3: looping returns it to 0, otherwise it goes back to 2 and
    // the last picture is sent again.
    if (m_next >= m_pictures.size())
        m_next = m_loop ? 0 : static_cast<int>(m_pictures.size()) - 1;
    m_sink->setVideoFrame(videoFrame(m_pictures.at(m_next++)));
    ++m_sent;
}

} // namespace tallyra::testing
