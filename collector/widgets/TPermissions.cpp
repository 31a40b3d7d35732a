/*
 * Answers whether the camera may be used and asks for it, through a Platform chosen at compile
 * time or a replacement set at run time. The built-in desktop one calls back before Camera()
 * returns, the Android one later, when its future finishes, so callers must cope with both
 * timings.
 */
#include "collector/widgets/TPermissions.h"

#include <utility>

#ifdef Q_OS_ANDROID
#include <QCoreApplication>
#include <QFutureWatcher>
#include <QtCore/private/qandroidextras_p.h>
#endif

namespace tallyra::collector {

namespace {

#ifdef Q_OS_ANDROID
// The runtime permission of Android 6 and later.
class AndroidPlatform final : public TPermissions::Platform {
public:
    // result() blocks the calling thread until the check has its answer.
    bool cameraGranted() override {
        return QtAndroidPrivate::checkPermission(QtAndroidPrivate::Camera).result() ==
               QtAndroidPrivate::Authorized;
    }

    void requestCamera(std::function<void(bool granted)> done) override {
        auto* watcher =
            new QFutureWatcher<QtAndroidPrivate::PermissionResult>(QCoreApplication::instance());
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                         [watcher, done = std::move(done)] {
                             const bool granted = watcher->result() == QtAndroidPrivate::Authorized;
                             watcher->deleteLater();
                             if (done)
                                 done(granted);
                         });
        // The future is set after the connection so that the finished signal cannot be missed.
        watcher->setFuture(QtAndroidPrivate::requestPermission(QtAndroidPrivate::Camera));
    }
};
using DefaultPlatform = AndroidPlatform;
#else
// Desktop systems have no per-app camera permission the app could ask for.
class DesktopPlatform final : public TPermissions::Platform {
public:
    bool cameraGranted() override { return true; }
    void requestCamera(std::function<void(bool granted)> done) override {
        if (done)
            done(true);
    }
};
using DefaultPlatform = DesktopPlatform;
#endif

// Not owned: whoever sets it must keep it alive while it is in use; null brings back the default.
TPermissions::Platform* g_standIn = nullptr;

} // namespace

TPermissions::Platform& TPermissions::platform() {
    static DefaultPlatform own;
    return g_standIn ? *g_standIn : own;
}

void TPermissions::setPlatform(Platform* platform) {
    g_standIn = platform;
}

bool TPermissions::VerifyCameraAccess() const {
    return platform().cameraGranted();
}

// At most one of the two runs per answer, and an empty one is skipped. Whatever they capture must
// still be valid when the answer arrives.
void TPermissions::Camera(TProc ActionAccept, TProc ActionReject) {
    platform().requestCamera(
        [accept = std::move(ActionAccept), reject = std::move(ActionReject)](bool granted) {
            if (granted && accept)
                accept();
            else if (!granted && reject)
                reject();
        });
}

} // namespace tallyra::collector
