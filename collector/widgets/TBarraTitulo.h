#pragma once

#include <QString>

class QFrame;
class QLabel;
class QToolButton;
class QWidget;

namespace tallyra::collector {

// The title bar of a screen opened over the search: the back arrow on the left and the
// screen's title centred over the rest (the right margin balances the arrow).
struct TBarraTitulo {
    QFrame* rectTitulo = nullptr;
    QToolButton* imgVoltar = nullptr;
    QLabel* lblTitulo = nullptr;

    // Made as children of `tela`; placed in its layout by the screen.
    static TBarraTitulo criar(QWidget* tela, const QString& titulo);
};

} // namespace tallyra::collector
