#pragma once

#include <QObject>
#include <QString>

class QVideoSink;

namespace tallyra::collector {

// Where the camera screen's frames come from: the device's camera, or in tests a stand-in
// that feeds prepared pictures.
class TVideoSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~TVideoSource() override = default;

    // False when the device has no camera to start.
    virtual bool available() const = 0;
    // Starts sending frames into sink, which outlives the source's use of it.
    virtual void start(QVideoSink* sink) = 0;
    // Stops sending frames; harmless when stopped.
    virtual void stop() = 0;

signals:
    // The camera failed (taken by another app, unplugged...); text says why.
    void errorOccurred(const QString& text);
};

} // namespace tallyra::collector
