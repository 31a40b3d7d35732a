/*
 * Measures and paints the three text blocks of a row. sizeHint and paint both rely on medir, the
 * first to get the height and the second to place the blocks, so fonts, wrapping and margins have
 * to stay the same in both or text would overlap or be cut. The strings come from the static
 * functions of TPendenciasModel.
 */
#include "collector/pendencias/TPendenciaDelegate.h"

#include "collector/pendencias/TPendenciasModel.h"
#include "collector/widgets/Marca.h"

#include <QAbstractItemView>
#include <QPainter>

#include <algorithm>

namespace tallyra::collector {

namespace {

constexpr int kMargemLado = 14;
constexpr int kMargemTopo = 6;
constexpr int kEspaco = 2;
constexpr int kAlturaMinima = 78;

QFont fonteProduto(const QFont& base) {
    QFont fonte = base;
    fonte.setPixelSize(14);
    fonte.setWeight(QFont::DemiBold);
    return fonte;
}

QFont fonteTexto(const QFont& base) {
    QFont fonte = base;
    fonte.setPixelSize(13);
    fonte.setWeight(QFont::Normal);
    return fonte;
}

// The three lines of a row, each wrapped to the width (a server's text can be long: it is read
// whole, never cut), and where each goes from the top of the text area.
struct Blocos {
    QRect produto, alteracao, situacao;
    int altura = 0;
};

// Stacks the blocks from 0 down with kEspaco between them. QRect::bottom() is top + height - 1,
// hence the + 1. Heights of 17, 16 and 48 give tops of 0, 19 and 37 and altura = 85; sizeHint adds
// 12 of margins and answers 97. With a one-line status of 16 the sum is 65, and kAlturaMinima
// raises it to 78.
Blocos medir(const Alteracao& a, const QFont& base, int largura) {
    const int flags = Qt::AlignLeft | Qt::TextWordWrap;
    // The width is kept at 40 or more so that a view not yet laid out still gives a usable wrap
    // width; the large height leaves room for long texts.
    const QRect area(0, 0, std::max(40, largura), 10000);
    Blocos b;
    b.produto = QFontMetrics(fonteProduto(base))
                    .boundingRect(area, flags, TPendenciasModel::textoProduto(a));
    const QFontMetrics menores(fonteTexto(base));
    b.alteracao = menores.boundingRect(area, flags, TPendenciasModel::textoAlteracao(a));
    b.situacao = menores.boundingRect(area, flags, TPendenciasModel::textoSituacao(a));
    b.produto.moveTop(0);
    b.alteracao.moveTop(b.produto.bottom() + 1 + kEspaco);
    b.situacao.moveTop(b.alteracao.bottom() + 1 + kEspaco);
    b.altura = b.situacao.bottom() + 1;
    return b;
}

// The viewport's width is preferred because option.rect need not hold the final row width while
// sizes are being asked. A viewport of 360 leaves 332 for text.
int larguraDoTexto(const QStyleOptionViewItem& option) {
    int largura = option.rect.width();
    if (const auto* vista = qobject_cast<const QAbstractItemView*>(option.widget))
        largura = vista->viewport()->width();
    return largura - 2 * kMargemLado;
}

} // namespace

QSize TPendenciaDelegate::sizeHint(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    const auto* model = qobject_cast<const TPendenciasModel*>(index.model());
    // A different model, such as a proxy, fails the cast and gets the minimum height; paint then
    // draws nothing for it.
    if (!model || index.row() >= model->count())
        return QSize(option.rect.width(), kAlturaMinima);
    const Blocos b = medir(model->alteracao(index.row()), option.font, larguraDoTexto(option));
    return QSize(option.rect.width(), std::max(kAlturaMinima, b.altura + 2 * kMargemTopo));
}

void TPendenciaDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    const auto* model = qobject_cast<const TPendenciasModel*>(index.model());
    if (!model || index.row() >= model->count())
        return;
    const Alteracao& a = model->alteracao(index.row());
    const bool recusada = a.estado == EstadoAlteracao::Recusada;
    // The view uses the same painter for other rows, so font and pen changes must be undone.
    painter->save();
    const QRect linha = option.rect;
    painter->fillRect(linha, recusada ? QColor(0xFFFFF3F2) : QColor(0xFFFFFFFF));
    painter->setPen(QColor(0xFFEAEAEA));
    painter->drawLine(linha.bottomLeft(), linha.bottomRight());

    const QRect texto = linha.adjusted(kMargemLado, kMargemTopo, -kMargemLado, -kMargemTopo);
    const Blocos b = medir(a, option.font, texto.width());
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
    // Moves a block from text-area to view coordinates and widens it to the full text width. With
    // texto.top() at 162, a block at 19 is drawn at 181.
    auto onde = [&texto](const QRect& bloco) {
        return QRect(texto.left(), texto.top() + bloco.top(), texto.width(), bloco.height());
    };
    painter->setFont(fonteProduto(option.font));
    painter->setPen(QColor(marca::kCor));
    painter->drawText(onde(b.produto), flags, TPendenciasModel::textoProduto(a));
    painter->setFont(fonteTexto(option.font));
    painter->setPen(QColor(0xFF323232));
    painter->drawText(onde(b.alteracao), flags, TPendenciasModel::textoAlteracao(a));
    painter->setPen(recusada ? QColor(0xFFD32F2F) : QColor(0xFF828282));
    painter->drawText(onde(b.situacao), flags, TPendenciasModel::textoSituacao(a));
    painter->restore();
}

} // namespace tallyra::collector
