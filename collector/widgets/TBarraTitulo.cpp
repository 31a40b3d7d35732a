#include "collector/widgets/TBarraTitulo.h"

#include "collector/widgets/Pictures.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace tallyra::collector {

TBarraTitulo TBarraTitulo::criar(QWidget* tela, const QString& titulo) {
    TBarraTitulo barra;
    barra.rectTitulo = new QFrame(tela);
    barra.rectTitulo->setObjectName(QStringLiteral("rectTitulo"));
    barra.rectTitulo->setFixedHeight(48);
    barra.imgVoltar = pictures::iconButton(QStringLiteral("imgVoltar"),
                                           pictures::icon(pictures::backArrow, Qt::white), 24, 44,
                                           QStringLiteral("Voltar"), barra.rectTitulo);
    barra.lblTitulo = new QLabel(titulo, barra.rectTitulo);
    barra.lblTitulo->setObjectName(QStringLiteral("lblTitulo"));
    barra.lblTitulo->setAlignment(Qt::AlignCenter);
    auto* linha = new QHBoxLayout(barra.rectTitulo);
    linha->setContentsMargins(4, 2, 48, 2);
    linha->addWidget(barra.imgVoltar);
    linha->addWidget(barra.lblTitulo, 1);
    return barra;
}

} // namespace tallyra::collector
