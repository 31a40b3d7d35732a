#include "collector/overlays/TLoading.h"

#include "collector/overlays/TArc.h"
#include "collector/overlays/TOverlayLayer.h"
#include "collector/overlays/TRectangle.h"

#include <QEasingCurve>
#include <QGuiApplication>
#include <QInputMethod>
#include <QLabel>
#include <QPalette>
#include <QPropertyAnimation>

namespace tallyra::collector {

namespace {

const QColor kVeilColor = QColor::fromRgba(0xFF000000);
const QColor kForeColor = QColor::fromRgba(0xFFFEFFFF); // near-white, not pure white
constexpr double kVeilOpacity = 0.7;
constexpr int kFadeMs = 200;
constexpr int kTurnMs = 800;
constexpr int kArcSize = 25;
constexpr int kArcLift = 55;     // the arc is centred in the form less this much at the bottom
constexpr int kMessageDrop = 60; // the message is centred in the form less this much at the top
constexpr int kMessageHeight = 70;
constexpr int kMessageInset = 100; // the message is this much narrower than the form
constexpr int kMessageFontSize = 13;

// Centres size in area: the way an element centred in its parent with margins sits.
QRect centredIn(const QRect& area, const QSize& size) {
    return QRect(area.x() + (area.width() - size.width()) / 2,
                 area.y() + (area.height() - size.height()) / 2, size.width(), size.height());
}

// Keeps the arc above and the message below the middle of the form, whatever its size.
void placeElements() {
    if (!TLoading::Layout)
        return;
    const QRect whole = TLoading::Layout->rect();
    if (TLoading::Arco)
        TLoading::Arco->setGeometry(
            centredIn(whole.adjusted(0, 0, 0, -kArcLift), TLoading::Arco->size()));
    if (TLoading::Mensagem)
        TLoading::Mensagem->setGeometry(
            centredIn(whole.adjusted(0, kMessageDrop, 0, 0), TLoading::Mensagem->size()));
}

void fadeTo(QObject* target, double endValue) {
    auto* fade = new QPropertyAnimation(target, "opacity", target);
    fade->setStartValue(0.0);
    fade->setEndValue(endValue);
    fade->setDuration(kFadeMs);
    fade->setEasingCurve(QEasingCurve::Linear);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace

void TLoading::Show(QWidget* Frm, const QString& msg) {
    if (!Frm)
        return;
    // One overlay at a time: an earlier one would otherwise stay on its form out of reach.
    Hide();

    Fundo = new TRectangle(Frm);
    Fundo->setObjectName(QStringLiteral("Fundo"));
    Fundo->setOpacity(0.0);
    Fundo->setFillColor(kVeilColor);
    Fundo->setStrokeColor(QColor());
    Fundo->setGeometry(Frm->rect());
    Fundo->show();

    // The veil follows the form's size through the layer, which is sized with the form.
    Layout = new TOverlayLayer(Frm, TOverlayLayer::HitMode::Blocking);
    Layout->setObjectName(QStringLiteral("Layout"));
    Layout->setOpacity(0.0);
    QObject::connect(Layout, &TOverlayLayer::resized, Layout, [] {
        if (Fundo && Layout)
            Fundo->setGeometry(Layout->geometry());
        placeElements();
    });
    Layout->show();

    Arco = new TArc(Layout);
    Arco->setObjectName(QStringLiteral("Arco"));
    Arco->resize(kArcSize, kArcSize);
    Arco->setEndAngle(280.0);
    Arco->setStrokeColor(kForeColor);
    Arco->setStrokeThickness(2.0);
    Arco->show();

    Animacao = new QPropertyAnimation(Arco, "rotationAngle", Arco);
    Animacao->setObjectName(QStringLiteral("Animacao"));
    Animacao->setStartValue(0.0);
    Animacao->setEndValue(360.0);
    Animacao->setDuration(kTurnMs);
    Animacao->setLoopCount(-1);
    Animacao->setEasingCurve(QEasingCurve::Linear);
    Animacao->start();

    Mensagem = new QLabel(Layout);
    Mensagem->setObjectName(QStringLiteral("Mensagem"));
    QFont font = Mensagem->font();
    font.setPixelSize(kMessageFontSize);
    Mensagem->setFont(font);
    Mensagem->resize(Frm->width() - kMessageInset, kMessageHeight);
    QPalette palette = Mensagem->palette();
    palette.setColor(QPalette::WindowText, kForeColor);
    Mensagem->setPalette(palette);
    Mensagem->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Long messages wrap onto the label's further lines instead of being cut.
    Mensagem->setWordWrap(true);
    Mensagem->setText(msg);
    Mensagem->setFocusPolicy(Qt::NoFocus);
    Mensagem->show();
    // Taking the focus off the form's controls stops typing into them behind the veil.
    Mensagem->setFocus(Qt::OtherFocusReason);

    placeElements();

    fadeTo(Fundo, kVeilOpacity);
    fadeTo(Layout, 1.0);

    Layout->raise();

    if (QInputMethod* keyboard = QGuiApplication::inputMethod())
        keyboard->hide();
}

void TLoading::Hide() {
    // Every element still there is removed, not only when the container is: a veil left
    // without its container would otherwise block the form for good.
    delete Mensagem.data();
    delete Animacao.data();
    delete Arco.data();
    delete Fundo.data();
    delete Layout.data();
    Mensagem.clear();
    Animacao.clear();
    Arco.clear();
    Fundo.clear();
    Layout.clear();
}

void TLoading::ChangeText(const QString& NewText) {
    if (!Layout || !Mensagem)
        return;
    try {
        Mensagem->setText(NewText);
    } catch (...) {
        // A message that cannot be shown is not worth failing the caller for.
    }
}

} // namespace tallyra::collector
