#include "collector/overlays/TActionSheet.h"

#include "collector/overlays/ElementTags.h"
#include "collector/overlays/TLine.h"
#include "collector/overlays/TOverlayLayer.h"
#include "collector/overlays/TRectangle.h"
#include "collector/overlays/TTapFilter.h"

#include <QEasingCurve>
#include <QLabel>
#include <QPalette>
#include <QPropertyAnimation>
#include <QVariantAnimation>
#include <QWidget>

#include <algorithm>
#include <stdexcept>

namespace tallyra::collector {

namespace {

constexpr int kFadeMs = 200;
constexpr int kSlideMs = 300;
constexpr int kPanelSideMargin = 10;
constexpr double kCornerRadius = 10.0;
constexpr int kTitleHeight = 40;
constexpr int kTitleSideMargin = 15;
constexpr int kCancelHeight = 50;
constexpr int kCancelBottomMargin = -60; // hangs below the panel, 10 under its lower edge
constexpr int kItemHeight = 55;
constexpr int kItemSideMargin = 10;
constexpr int kLineHeight = 1;
constexpr double kLineOpacity = 0.4;
constexpr QRgb kLineColor = 0xFFCCCCCC;
constexpr int kOffScreenExtra = 100; // how far below the bottom edge a hidden panel waits
// A faint darkening of whatever colour the panel has, while a finger is on a row.
const QColor kPressedTint(0, 0, 0, 22);

void setLabelSize(QLabel* label, int size) {
    QFont font = label->font();
    font.setPixelSize(std::max(1, size));
    label->setFont(font);
}

void setLabelColor(QLabel* label, QRgb color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(color));
    label->setPalette(palette);
}

void setLabelFont(QLabel* label, int size, QRgb color) {
    setLabelSize(label, size);
    setLabelColor(label, color);
}

// A title made of blanks and control characters only counts as no title.
bool isBlank(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 32; });
}

} // namespace

TActionSheet::TActionSheet(QWidget* Frm)
    : QObject(Frm) {
    if (!Frm)
        throw std::invalid_argument("TActionSheet: no form to carry the sheet");

    alturaItems = 0;
    FTitleMenuText = QStringLiteral("Escolha uma opção");
    FTitleFontSize = 15;
    FTitleFontColor = 0xFF8B8B8B;
    FCancelMenuText = QStringLiteral("Cancelar");
    FCancelFontSize = 17;
    FCancelFontColor = 0xFF087AF7;
    FBackgroundOpacity = 0.5;
    FMenuColor = 0xFFFFFFFF;
    FTag = 0;
    FTagString.clear();

    rectFundo = new TRectangle(Frm);
    rectFundo->setObjectName(QStringLiteral("rectFundo"));
    rectFundo->setGeometry(Frm->rect());
    rectFundo->setFillColor(QColor::fromRgba(0xFF000000));
    rectFundo->setOpacity(0.0);
    rectFundo->raise();
    rectFundo->hide();
    collector::setTag(rectFundo, 0);
    auto* backgroundTap = new TTapFilter(rectFundo);
    connect(backgroundTap, &TTapFilter::tapped, this, &TActionSheet::ClickBackground);

    ani = new QPropertyAnimation(rectFundo, "opacity", rectFundo);
    ani->setObjectName(QStringLiteral("ani"));
    ani->setStartValue(0.0);
    ani->setEndValue(0.5);
    ani->setDuration(kFadeMs);

    // Only the panel and the Cancel button can be hit on the layer: elsewhere taps reach the
    // background while shown and the form's own controls while hidden.
    lyt = new TOverlayLayer(Frm, TOverlayLayer::HitMode::ChildrenOnly);
    lyt->setObjectName(QStringLiteral("lyt"));
    connect(lyt, &TOverlayLayer::resized, this, [this] {
        if (rectFundo && lyt)
            rectFundo->setGeometry(lyt->geometry());
        placeElements();
    });
    lyt->raise();
    lyt->show();

    rectMenu = new TRectangle(lyt);
    rectMenu->setObjectName(QStringLiteral("rectMenu"));
    rectMenu->setFillColor(QColor::fromRgba(FMenuColor));
    rectMenu->setOpacity(1.0);
    rectMenu->setCornerRadii(kCornerRadius, kCornerRadius);
    rectMenu->setStrokeColor(QColor());
    rectMenu->show();

    lblTitulo = new QLabel(FTitleMenuText, rectMenu);
    lblTitulo->setObjectName(QStringLiteral("lblTitulo"));
    lblTitulo->setAlignment(Qt::AlignCenter);
    setLabelFont(lblTitulo, FTitleFontSize, FTitleFontColor);
    lblTitulo->show();

    // The Cancel button stands apart from the panel, so it is drawn on the layer (a child
    // widget cannot show outside its parent) and kept 10 under the panel by placeElements.
    rectCancelar = new TRectangle(lyt);
    rectCancelar->setObjectName(QStringLiteral("rectCancelar"));
    rectCancelar->setFillColor(QColor::fromRgba(FMenuColor));
    rectCancelar->setOpacity(1.0);
    rectCancelar->setCornerRadii(kCornerRadius, kCornerRadius);
    rectCancelar->setStrokeColor(QColor());
    rectCancelar->show();

    lblCanc = new QLabel(FCancelMenuText, rectCancelar);
    lblCanc->setObjectName(QStringLiteral("lblCanc"));
    lblCanc->setAlignment(Qt::AlignCenter);
    setLabelFont(lblCanc, FCancelFontSize, FCancelFontColor);
    auto* cancelTap = new TTapFilter(lblCanc);
    connect(cancelTap, &TTapFilter::tapped, this, &TActionSheet::ClickBackground);
    lblCanc->show();

    placeElements();
}

TActionSheet::~TActionSheet() {
    // The elements route taps to this object: they leave with it.
    delete lyt.data();
    delete rectFundo.data();
}

void TActionSheet::AddItem(const QString& codItem, const QString& itemText, TExecutaClick ACallBack,
                           QRgb fontTextColor, int fontSize) {
    if (!rectMenu)
        return;

    lineBorder = new TLine(rectMenu);
    lineBorder->setObjectName(QStringLiteral("lineBorder"));
    lineBorder->setStrokeColor(QColor::fromRgba(kLineColor));
    lineBorder->setOpacity(kLineOpacity);
    lineBorder->setStrokeThickness(kLineHeight);
    lineBorder->show();

    lblItem = new QLabel(itemText, rectMenu);
    lblItem->setObjectName(QStringLiteral("lblItem"));
    lblItem->setAlignment(Qt::AlignCenter);
    setLabelFont(lblItem, fontSize, fontTextColor);
    collector::setTagString(lblItem, codItem);
    auto* tap = new TTapFilter(lblItem);
    tap->setPressedColor(kPressedTint);
    connect(tap, &TTapFilter::tapped, this, [callBack = std::move(ACallBack)](QObject* Sender) {
        if (callBack)
            callBack(Sender);
    });
    lblItem->show();

    m_rows.push_back(Row{lineBorder, lblItem});
    alturaItems += kItemHeight + kLineHeight;
    placeElements();
}

void TActionSheet::ShowMenu() {
    if (!rectFundo || !lyt || !rectMenu || !rectCancelar || !lblCanc || !lblTitulo || !ani)
        return;

    // Screens build their controls after the sheet; the sheet must still cover them.
    rectFundo->raise();
    lyt->raise();

    rectFundo->setOpacity(0.0);
    rectFundo->show();
    collector::setTag(rectFundo, 1);

    ani->stop();
    ani->setStartValue(0.0);
    ani->setEndValue(static_cast<double>(static_cast<float>(FBackgroundOpacity)));
    ani->start();

    setLabelSize(lblCanc, FCancelFontSize);
    lblCanc->setText(FCancelMenuText);
    setLabelColor(lblCanc, FCancelFontColor);
    rectCancelar->setFillColor(QColor::fromRgba(FMenuColor));

    m_titleHeight = isBlank(FTitleMenuText) ? 0 : kTitleHeight;
    setLabelSize(lblTitulo, FTitleFontSize);
    lblTitulo->setText(FTitleMenuText);

    rectMenu->setFillColor(QColor::fromRgba(FMenuColor));
    m_menuHeight = m_titleHeight + alturaItems;
    if (m_slide)
        m_slide->stop();
    m_menuBottom = -(m_menuHeight + kOffScreenExtra);
    placeElements();
    rectMenu->show();

    slidePanelTo(kCancelHeight + 20);
}

void TActionSheet::HideMenu() {
    slidePanelTo(-(m_menuHeight + kOffScreenExtra));
    if (rectFundo) {
        collector::setTag(rectFundo, 0);
        rectFundo->hide();
    }
    // Nothing of the fade can be seen any more.
    if (ani)
        ani->stop();
}

void TActionSheet::ClickBackground(QObject*) {
    HideMenu();
}

void TActionSheet::FinishFade(QObject*) {
    if (rectFundo && collector::Tag(rectFundo) == 0)
        rectFundo->hide();
}

void TActionSheet::slidePanelTo(double bottomMargin) {
    if (!rectMenu)
        return;
    if (m_slide)
        m_slide->stop();
    auto* slide = new QVariantAnimation(rectMenu);
    slide->setStartValue(m_menuBottom);
    slide->setEndValue(bottomMargin);
    slide->setDuration(kSlideMs);
    slide->setEasingCurve(QEasingCurve::InOutCirc);
    connect(slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_menuBottom = value.toDouble();
        placeElements();
    });
    m_slide = slide;
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

// Lays the elements out the way edge-aligned rows would: the panel stands on the layer's
// bottom, raised by m_menuBottom; the Cancel button hangs under it; inside the panel the
// title row and then each choice's line and label stack from the top.
void TActionSheet::placeElements() {
    if (!lyt || !rectMenu)
        return;
    const QRect area = lyt->rect();
    const int width = std::max(0, area.width() - 2 * kPanelSideMargin);
    const int top = area.height() - qRound(m_menuBottom) - m_menuHeight;
    rectMenu->setGeometry(kPanelSideMargin, top, width, m_menuHeight);
    if (rectCancelar) {
        rectCancelar->setGeometry(kPanelSideMargin,
                                  top + m_menuHeight - kCancelBottomMargin - kCancelHeight, width,
                                  kCancelHeight);
        if (lblCanc)
            lblCanc->setGeometry(rectCancelar->rect());
    }

    int y = 0;
    if (lblTitulo) {
        lblTitulo->setGeometry(kTitleSideMargin, 0, std::max(0, width - 2 * kTitleSideMargin),
                               m_titleHeight);
        y = m_titleHeight;
    }
    for (const Row& row : m_rows) {
        if (row.line) {
            row.line->setGeometry(0, y, width, kLineHeight);
            y += kLineHeight;
        }
        if (row.label) {
            row.label->setGeometry(kItemSideMargin, y, std::max(0, width - 2 * kItemSideMargin),
                                   kItemHeight);
            y += kItemHeight;
        }
    }
}

} // namespace tallyra::collector
