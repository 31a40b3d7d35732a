#pragma once

#include "collector/camera/TVideoSource.h"

#include <memory>

class QCamera;
class QMediaCaptureSession;

namespace tallyra::collector {

// The device's default camera (the back camera on a phone) through Qt Multimedia.
class TCameraSource final : public TVideoSource {
    Q_OBJECT

public:
    explicit TCameraSource(QObject* parent = nullptr);
    ~TCameraSource() override;

    bool available() const override;
    void start(QVideoSink* sink) override;
    void stop() override;

private:
    std::unique_ptr<QMediaCaptureSession> m_session;
    std::unique_ptr<QCamera> m_camera;
};

} // namespace tallyra::collector
