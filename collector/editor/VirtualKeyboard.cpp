/*
 * Answers for the on-screen keyboard through Qt's input method; without one, it counts as hidden
 * and hiding does nothing.
 */
#include "collector/editor/VirtualKeyboard.h"

#include <QGuiApplication>
#include <QInputMethod>

namespace tallyra::collector {

bool VirtualKeyboard::isVisible() const {
    const QInputMethod* method = QGuiApplication::inputMethod();
    return method && method->isVisible();
}

void VirtualKeyboard::hide() {
    if (QInputMethod* method = QGuiApplication::inputMethod())
        method->hide();
}

VirtualKeyboard& VirtualKeyboard::platform() {
    // Made on the first call and kept until the program ends.
    static VirtualKeyboard keyboard;
    return keyboard;
}

} // namespace tallyra::collector
