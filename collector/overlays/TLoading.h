#pragma once

#include <QPointer>
#include <QString>

class QLabel;
class QPropertyAnimation;
class QWidget;

namespace tallyra::collector {

class TArc;
class TOverlayLayer;
class TRectangle;

// The app's busy indicator. A screen lays it over its own form before a long operation and
// removes it when the operation ends:
//
//     TLoading::Show(this, QString());   // e.g. in a search button's click handler
//     ...                                // start the work
//     TLoading::Hide();                  // when the work has ended (also after an error)
//
// While shown, the form is dimmed by a black veil (faded to 0.7 over 0.2 s, so the screen
// stays faintly visible), a near-white 25 x 25 arc turns once every 0.8 s above the middle
// of the form, and an optional message stands below it; the container of arc and message
// fades in to full opacity over the same 0.2 s. Every tap on the form is swallowed, the
// keyboard focus is taken off the form's controls and the on-screen keyboard is hidden.
//
// There are no instances: the operations and the state are class-level, so the app has at
// most one overlay at a time. All of it runs on the UI thread only.
//
// The elements belong to the form they cover (they are its child widgets). A form that is
// destroyed while its overlay is shown takes the elements with it, and the references below
// become empty by themselves; a later Hide or ChangeText then does nothing.
class TLoading final {
public:
    TLoading() = delete;

    // Builds the overlay on Frm with the message msg (may be empty), fades it in and hides
    // the on-screen keyboard. An overlay already shown (on this or another form) is removed
    // first, so a second Show never leaves a veil that Hide cannot reach. The message label
    // is 100 narrower than Frm is now and keeps that width. A null Frm does nothing.
    static void Show(QWidget* Frm, const QString& msg);

    // Removes the current overlay at once (no fade-out), if there is one; otherwise does
    // nothing. Never raises.
    static void Hide();

    // Replaces the message of the current overlay, if there is one; otherwise does nothing.
    // Never raises.
    static void ChangeText(const QString& NewText);

    // The current overlay's elements; all empty when none is shown, all set while one is.
    // A set Layout means an overlay is shown. Read them; only the three operations above
    // change them.
    static inline QPointer<TOverlayLayer> Layout;        // full-form container of arc and message
    static inline QPointer<TRectangle> Fundo;            // the black veil over the whole form
    static inline QPointer<TArc> Arco;                   // the spinning arc
    static inline QPointer<QLabel> Mensagem;             // the message under the arc
    static inline QPointer<QPropertyAnimation> Animacao; // the endless rotation of the arc
};

} // namespace tallyra::collector
