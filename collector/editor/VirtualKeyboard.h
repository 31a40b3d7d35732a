#pragma once

namespace tallyra::collector {

// The on-screen keyboard as the screens see it. The base class asks the platform (Qt's input
// method); tests put a stand-in in its place.
class VirtualKeyboard {
public:
    virtual ~VirtualKeyboard() = default;

    virtual bool isVisible() const;
    virtual void hide();

    // The platform's keyboard, shared by every screen.
    static VirtualKeyboard& platform();
};

} // namespace tallyra::collector
