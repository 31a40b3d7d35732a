#pragma once

class QWidget;

namespace tallyra::collector {

// Shows a screen over the one before it, as the handheld shows its screens: full screen on the
// phone; elsewhere in the place and size of the screen before (when it is shown), so it reads
// as the next screen of the same phone. The screen comes to the front with the focus.
void mostrarSobre(QWidget* tela, QWidget* anterior = nullptr);

} // namespace tallyra::collector
