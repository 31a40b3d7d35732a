#pragma once

#include <QPoint>
#include <QPointer>

#include <functional>
#include <memory>

class QLineEdit;
class QPushButton;
class QWidget;

namespace tallyra::collector::test {

// A phone-sized screen (360 x 640) as the app's screens are built: an edit field on top and a
// button filling the rest through the form's own layout, shown and exposed. Counts the
// button's clicks, so a test can tell whether a tap reached the form's controls.
struct SampleForm {
    SampleForm();
    ~SampleForm();

    std::unique_ptr<QWidget> form;
    QPointer<QLineEdit> edit;
    QPointer<QPushButton> button;
    int buttonClicks = 0;
};

// A finger tap at pos (form coordinates) delivered through the form's window, so that the
// toolkit's own hit-testing decides which widget receives it, as on a device.
void tapAt(QWidget* form, QPoint pos);
// A tap in the middle of widget.
void tapOn(QWidget* widget);
// Runs the event loop until condition holds or timeoutMs passes; answers the condition.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

} // namespace tallyra::collector::test
