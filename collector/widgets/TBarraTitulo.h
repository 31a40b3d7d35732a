#pragma once

#include <QString>

class QFrame;
class QLabel;
class QToolButton;
class QWidget;

namespace tallyra::collector {

// The title bar of a screen opened over the search, made once for every such screen: the
// brand's colour, the back arrow on the left and the screen's title in white, over the rest
// (centred, the right margin balancing the arrow), or after the arrow with a control of the
// screen's on the right.
struct TBarraTitulo {
    QFrame* rectTitulo = nullptr;
    QToolButton* imgVoltar = nullptr;
    QLabel* lblTitulo = nullptr;

    struct Opcoes {
        // The names the screen's controls go by.
        QString nomeBarra = QStringLiteral("rectTitulo");
        QString nomeTitulo = QStringLiteral("lblTitulo");
        // A control on the right: a button (the title stays centred between it and the arrow),
        // or, with tituloAEsquerda, a text that takes the room after the title.
        QWidget* direita = nullptr;
        bool tituloAEsquerda = false;
    };

    // Made as children of `tela` (the right control is moved into the bar); placed in its
    // layout by the screen.
    static TBarraTitulo criar(QWidget* tela, const QString& titulo);
    static TBarraTitulo criar(QWidget* tela, const QString& titulo, const Opcoes& opcoes);
};

} // namespace tallyra::collector
