/*
 * Sizes, shows and then raises a screen, with the platform chosen at compile time deciding whether
 * the previous screen matters.
 */
#include "collector/widgets/MostrarSobre.h"

#include <QWidget>

namespace tallyra::collector {

void mostrarSobre(QWidget* tela, QWidget* anterior) {
#ifdef Q_OS_ANDROID
    Q_UNUSED(anterior);
    tela->showMaximized();
#else
    if (anterior && anterior->isVisible())
        tela->setGeometry(anterior->window()->geometry());
    tela->show();
#endif
    tela->raise();
    tela->activateWindow();
}

} // namespace tallyra::collector
