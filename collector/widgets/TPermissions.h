#pragma once

#include <functional>

namespace tallyra::collector {

// The camera permission helper: answers whether the app may use the camera and asks the user
// for it. On Android this is the runtime permission CAMERA; desktop systems grant it always.
// UI thread only.
class TPermissions final {
public:
    using TProc = std::function<void()>;

    // Where the answers come from; tests put a stand-in in place of the platform.
    class Platform {
    public:
        virtual ~Platform() = default;
        virtual bool cameraGranted() = 0;
        // Asks the user; done(granted) runs on the UI thread once the user has answered.
        virtual void requestCamera(std::function<void(bool granted)> done) = 0;
    };

    // True when camera access is granted now.
    bool VerifyCameraAccess() const;

    // Asks for camera access. ActionAccept runs when it is granted, ActionReject when it is
    // refused; either may be left empty.
    void Camera(TProc ActionAccept = {}, TProc ActionReject = {});

    // Replaces the platform's answers (nullptr: the platform's own). The stand-in must outlive
    // its use.
    static void setPlatform(Platform* platform);

private:
    static Platform& platform();
};

} // namespace tallyra::collector
