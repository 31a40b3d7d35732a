/*
 * Feeds a camera's frames into a video sink through a Qt capture session. start drops whatever ran
 * before, picks a device and builds a new camera and session; stop takes them apart again.
 * Failures are not returned but reported through errorOccurred.
 */
#include "collector/camera/TCameraSource.h"

#include <QCamera>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoSink>

namespace tallyra::collector {

namespace {

// The back camera when the device tells which one it is, else the system's default.
QCameraDevice chooseCamera() {
    const QList<QCameraDevice> cameras = QMediaDevices::videoInputs();
    for (const QCameraDevice& device : cameras) {
        if (device.position() == QCameraDevice::BackFace)
            return device;
    }
    return QMediaDevices::defaultVideoInput();
}

} // namespace

TCameraSource::TCameraSource(QObject* parent)
    : TVideoSource(parent) {}

TCameraSource::~TCameraSource() {
    // Detaches the sink before the members are destroyed; a virtual call made here runs this
    // class's own stop.
    stop();
}

bool TCameraSource::available() const {
    return !QMediaDevices::videoInputs().isEmpty();
}

void TCameraSource::start(QVideoSink* sink) {
    // A second start replaces the running camera and session, and a start that finds no device
    // leaves nothing running.
    stop();
    const QCameraDevice device = chooseCamera();
    if (device.isNull()) {
        // Emitted from inside start, so a directly connected handler runs before start returns.
        emit errorOccurred(QStringLiteral("Nenhuma câmera foi encontrada neste aparelho."));
        return;
    }
    m_camera = std::make_unique<QCamera>(device);
    // Barcodes are read from close up: focus continuously where the device lets us.
    if (m_camera->isFocusModeSupported(QCamera::FocusModeAutoNear))
        m_camera->setFocusMode(QCamera::FocusModeAutoNear);
    else if (m_camera->isFocusModeSupported(QCamera::FocusModeAuto))
        m_camera->setFocusMode(QCamera::FocusModeAuto);
    connect(m_camera.get(), &QCamera::errorOccurred, this,
            [this](QCamera::Error error, const QString& text) {
                if (error != QCamera::NoError)
                    emit errorOccurred(QStringLiteral("Erro na câmera: ") + text);
            });
    m_session = std::make_unique<QMediaCaptureSession>();
    m_session->setCamera(m_camera.get());
    m_session->setVideoSink(sink);
    m_camera->start();
}

void TCameraSource::stop() {
    if (m_camera)
        m_camera->stop();
    if (m_session) {
        // The sink belongs to the caller and lives on, so the session lets go of it and of the
        // camera before both objects are deleted.
        m_session->setVideoSink(nullptr);
        m_session->setCamera(nullptr);
    }
    m_session.reset();
    m_camera.reset();
}

} // namespace tallyra::collector
