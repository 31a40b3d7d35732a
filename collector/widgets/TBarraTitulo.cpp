/*
 * Builds a coloured title bar with a back arrow, a title and an optional control on the right, and
 * returns pointers to its parts. Qt's parent links own the widgets, so copying the returned struct
 * copies no widget and destroying it deletes none. Connecting the arrow's click is left to the
 * caller.
 */
#include "collector/widgets/TBarraTitulo.h"

#include "collector/widgets/Marca.h"
#include "collector/widgets/Pictures.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace tallyra::collector {

TBarraTitulo TBarraTitulo::criar(QWidget* tela, const QString& titulo) {
    return criar(tela, titulo, Opcoes{});
}

TBarraTitulo TBarraTitulo::criar(QWidget* tela, const QString& titulo, const Opcoes& opcoes) {
    TBarraTitulo barra;
    barra.rectTitulo = new QFrame(tela);
    barra.rectTitulo->setObjectName(opcoes.nomeBarra);
    barra.rectTitulo->setFixedHeight(48);
    barra.rectTitulo->setStyleSheet(
        marca::estilo(QStringLiteral("QFrame#%1 { background: @marca; }"
                                     "QLabel#%2 { color: #FFFFFF; font-size: 18px; font-weight: "
                                     "600; background: transparent; }"
                                     "QToolButton { border: none; border-radius: 20px; "
                                     "background: transparent; }"
                                     "QToolButton:pressed { background: rgba(255, 255, 255, 46); }")
                          .arg(opcoes.nomeBarra, opcoes.nomeTitulo)));
    barra.imgVoltar = pictures::iconButton(QStringLiteral("imgVoltar"),
                                           pictures::icon(pictures::backArrow, Qt::white), 24, 44,
                                           QStringLiteral("Voltar"), barra.rectTitulo);
    barra.lblTitulo = new QLabel(titulo, barra.rectTitulo);
    barra.lblTitulo->setObjectName(opcoes.nomeTitulo);

    auto* linha = new QHBoxLayout(barra.rectTitulo);
    linha->addWidget(barra.imgVoltar);
    if (opcoes.tituloAEsquerda) {
        linha->setContentsMargins(4, 2, 12, 2);
        linha->setSpacing(4);
        linha->addWidget(barra.lblTitulo);
        if (opcoes.direita) {
            // The bar owns the control from here on; with stretch 1 it takes the width the title
            // leaves.
            opcoes.direita->setParent(barra.rectTitulo);
            linha->addWidget(opcoes.direita, 1);
        }
        return barra;
    }
    barra.lblTitulo->setAlignment(Qt::AlignCenter);
    if (opcoes.direita) {
        // With a right control of the arrow's width, 44, the title sits centred in the bar;
        // another width shifts it.
        linha->setContentsMargins(4, 2, 4, 2);
        linha->setSpacing(0);
        linha->addWidget(barra.lblTitulo, 1);
        opcoes.direita->setParent(barra.rectTitulo);
        linha->addWidget(opcoes.direita);
    } else {
        // The arrow takes up 4 + 44 = 48 pixels on the left, so the same 48 on the right balances
        // it, apart from the layout's spacing.
        linha->setContentsMargins(4, 2, 48, 2);
        linha->addWidget(barra.lblTitulo, 1);
    }
    return barra;
}

} // namespace tallyra::collector
