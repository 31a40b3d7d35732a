/*
 * Draws the rows of the product list in two steps: textos turns a product's fields into strings
 * and picks the stock colour, then paint places those strings in fixed boxes measured from the
 * row's corner. The fonts are built once, in the constructor, and shared by the rows. paint takes
 * the product from TProdutoListModel itself, not through item roles, so with a proxy model in
 * between nothing is drawn.
 */
#include "collector/search/TProdutoDelegate.h"

#include "collector/data/NumberText.h"
#include "collector/search/TProdutoListModel.h"
#include "collector/widgets/AmountText.h"

#include <algorithm>

#include <QFontMetrics>
#include <QPainter>

namespace tallyra::collector {

namespace {

constexpr QRgb kSeparator = 0xFFEAEAEA;
// Cost and barcode share the row's second line; the barcode keeps this gap after the cost.
constexpr int kGap = 8;

// Sized in pixels, as the row's boxes are, so the screen's dots per inch do not change how text
// fits them.
QFont pixelFont(int pixelSize, QFont::Weight weight) {
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// Draws text in box, vertically centred and cut with an ellipsis when it does not fit.
// Answers the right edge of the text as drawn.
int drawText(QPainter& painter, const QFont& font, QRgb color, const QRect& box,
             const QString& text) {
    if (text.isEmpty())
        return box.left();
    painter.setFont(font);
    painter.setPen(QColor::fromRgba(color));
    const QFontMetrics metrics(font);
    const QString shown = metrics.elidedText(text, Qt::ElideRight, box.width());
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, shown);
    // Measured on the shortened text, so a caller can place the next text right after what is
    // really on screen.
    return box.left() + metrics.horizontalAdvance(shown);
}

} // namespace

TProdutoDelegate::Textos TProdutoDelegate::textos(const Produto& produto, const QLocale& locale,
                                                  bool estoqueOculto) {
    Textos textos;
    textos.txtDescricao = produto.descricao;
    textos.txtPreco = formatAmount(produto.precoVenda, locale);
    textos.txtPrecoCusto = formatAmount(produto.precoCusto, locale);
    textos.txtBarras = produto.codBarra;
    textos.txtQtde = estoqueOculto ? QString() : generalNumberText(produto.qtdAtual, locale);
    textos.txtCodigo = productCodeText(produto.codigo);
    // Zero keeps the normal colour. With the stock hidden the colour is still set but has no
    // effect, since drawText skips an empty text.
    textos.corQtde = produto.qtdAtual < 0 ? corNegativo : corPadrao;
    return textos;
}

TProdutoDelegate::TProdutoDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
    , m_semibold13(pixelFont(13, QFont::DemiBold))
    , m_regular13(pixelFont(13, QFont::Normal))
    , m_default(pixelFont(12, QFont::Normal)) {}

QSize TProdutoDelegate::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    Q_UNUSED(index);
    // The fallback width serves a call made with an empty rectangle; the height is the same either
    // way.
    return QSize(option.rect.width() > 0 ? option.rect.width() : 365, rowHeight);
}

void TProdutoDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const auto* model = qobject_cast<const TProdutoListModel*>(index.model());
    if (!model || index.row() < 0 || index.row() >= model->rowCount())
        return;

    painter->save();
    // The barcode's box ends 352 pixels from the row's left edge (10 + 142 + 200), so a narrower
    // row needs the clip.
    painter->setClipRect(option.rect);
    painter->fillRect(option.rect, Qt::white);

    // Ends here, with its own restore to match the save above, before a product is asked for.
    if (model->isRetryRow(index)) {
        painter->setFont(m_semibold13);
        painter->setPen(QColor::fromRgba(corTentarDeNovo));
        painter->drawText(option.rect.adjusted(contentInset * 2, 0, -contentInset * 2, 0),
                          Qt::AlignCenter | Qt::TextWordWrap, TProdutoListModel::textoTentarDeNovo);
        painter->restore();
        return;
    }

    const Textos item = textos(model->produto(index.row()), QLocale(), model->estoqueOculto());
    const int left = option.rect.left() + contentInset;
    const int top = option.rect.top();
    const auto box = [&](int x, int y, int w, int h) {
        return QRect(left + x, top + y, w, h);
    };

    drawText(*painter, m_semibold13, corPadrao, box(0, 2, 335, 20), item.txtDescricao);
    drawText(*painter, m_semibold13, corPadrao, box(0, 23, 135, 20), item.txtPreco);
    const int costEnd =
        drawText(*painter, m_regular13, corPadrao, box(116, 23, 77, 22), item.txtPrecoCusto);
    // The barcode's box starts inside the cost's: it moves right past a cost text that
    // reaches it, so the two never overlap.
    const QRect barras = box(142, 24, 200, 20);
    // A cost text 40 wide ends at 156, so the barcode starts at 164 instead of 142 and its width
    // shrinks from 200 to 178, keeping the right edge in place.
    const int barrasLeft = std::max(barras.left(), costEnd + kGap);
    drawText(*painter, m_default, corPadrao,
             QRect(barrasLeft, barras.top(), barras.right() - barrasLeft + 1, barras.height()),
             item.txtBarras);
    drawText(*painter, m_semibold13, item.corQtde, box(1, 46, 135, 20), item.txtQtde);
    drawText(*painter, m_default, corCodigo, box(144, 45, 190, 20), item.txtCodigo);

    painter->setPen(QColor::fromRgba(kSeparator));
    painter->drawLine(option.rect.left() + contentInset, option.rect.bottom(), option.rect.right(),
                      option.rect.bottom());
    painter->restore();
}

} // namespace tallyra::collector
