#pragma once

#include <functional>

#include <QObject>

class QKeyEvent;
class QWidget;

namespace tallyra::collector {

// The phone's hardware Back key for one screen. The key acts on its release; its press is taken
// so that the platform does not act on it first. Other keys pass untouched.
//
// It watches the screen itself, which sees the keys its controls leave unhandled, and any
// control added with watch() that would keep the key for itself (text inputs do).
class TBackKey final : public QObject {
public:
    using Handler = std::function<void(QKeyEvent* event)>;

    // onRelease runs with the release of the key; it decides what the key does. The helper is
    // owned by `screen`.
    TBackKey(QWidget* screen, Handler onRelease);

    void watch(QWidget* control);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Handler m_onRelease;
};

} // namespace tallyra::collector
