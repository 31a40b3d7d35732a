#include "collector/pendencias/TPendenciaDelegate.h"

#include "collector/pendencias/TPendenciasModel.h"

#include <QPainter>

namespace tallyra::collector {

namespace {

constexpr int kAltura = 78;

} // namespace

QSize TPendenciaDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return QSize(option.rect.width(), kAltura);
}

void TPendenciaDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    const auto* model = qobject_cast<const TPendenciasModel*>(index.model());
    if (!model || index.row() >= model->count())
        return;
    const Alteracao& a = model->alteracao(index.row());
    const bool recusada = a.estado == EstadoAlteracao::Recusada;
    painter->save();
    const QRect linha = option.rect;
    painter->fillRect(linha, recusada ? QColor(0xFFFFF3F2) : QColor(0xFFFFFFFF));
    painter->setPen(QColor(0xFFEAEAEA));
    painter->drawLine(linha.bottomLeft(), linha.bottomRight());

    const QRect texto = linha.adjusted(14, 6, -14, -6);
    QFont fonte = option.font;
    fonte.setPixelSize(14);
    fonte.setWeight(QFont::DemiBold);
    painter->setFont(fonte);
    painter->setPen(QColor(0xFF4D7EC3));
    const QFontMetrics medidas(fonte);
    painter->drawText(
        QRect(texto.left(), texto.top(), texto.width(), 20), Qt::AlignLeft | Qt::AlignVCenter,
        medidas.elidedText(TPendenciasModel::textoProduto(a), Qt::ElideRight, texto.width()));

    fonte.setPixelSize(13);
    fonte.setWeight(QFont::Normal);
    painter->setFont(fonte);
    painter->setPen(QColor(0xFF323232));
    const QFontMetrics menores(fonte);
    painter->drawText(
        QRect(texto.left(), texto.top() + 22, texto.width(), 18), Qt::AlignLeft | Qt::AlignVCenter,
        menores.elidedText(TPendenciasModel::textoAlteracao(a), Qt::ElideRight, texto.width()));
    painter->setPen(recusada ? QColor(0xFFD32F2F) : QColor(0xFF828282));
    painter->drawText(
        QRect(texto.left(), texto.top() + 42, texto.width(), 18), Qt::AlignLeft | Qt::AlignVCenter,
        menores.elidedText(TPendenciasModel::textoSituacao(a), Qt::ElideRight, texto.width()));
    painter->restore();
}

} // namespace tallyra::collector
