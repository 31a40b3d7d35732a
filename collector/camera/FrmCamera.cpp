/*
 * Shows live camera pictures full screen and reads a barcode from them, then reports the outcome
 * through leituraTerminada. ShowModal starts the video source into a sink; frameArrived shows each
 * valid frame and passes one at a time to a decoder on its own thread, whose answers return to
 * frameRead. Once m_stable settles on a code, finish stops the source, hides the window and
 * reports mrOk; cancelling or closing takes the same way out with mrCancel. m_aberta marks an
 * opening that still owes its result, m_scanning whether frames and answers count, and m_reading
 * whether a picture is with the decoder.
 */
#include "collector/camera/FrmCamera.h"

#include "collector/camera/TBarcodeDecoder.h"
#include "collector/camera/TCameraPreview.h"
#include "collector/camera/TCameraSource.h"

#include <algorithm>
#include <utility>

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>

namespace tallyra::collector {

QPointer<TFrmCamera> FrmCamera;

namespace {

const QString kInstrucaoPadrao = QStringLiteral("Aponte a câmera para o código de barras");
const QString kSemCamera = QStringLiteral("Nenhuma câmera foi encontrada neste aparelho.");
const QString kIniciando = QStringLiteral("Iniciando a câmera...");
constexpr int kTopBarHeight = 50;
const QSize kPhoneSize(365, 640);

} // namespace

TFrmCamera::TFrmCamera(QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_instrucao(kInstrucaoPadrao) {
    setObjectName(QStringLiteral("FrmCamera"));
    setWindowTitle(QStringLiteral("Ler código"));
    setWindowModality(Qt::ApplicationModal);
    // A hidden widget gets its resize event only when it is shown, so placeControls does not run
    // here, before the controls exist. The constructor calls it itself at the end.
    resize(kPhoneSize);
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::black);
    setPalette(background);

    preview = new TCameraPreview(this);
    preview->setObjectName(QStringLiteral("preview"));

    m_topBar = new QWidget(this);
    m_topBar->setObjectName(QStringLiteral("barraTopo"));
    m_topBar->setAttribute(Qt::WA_StyledBackground);
    m_topBar->setStyleSheet(QStringLiteral("#barraTopo { background: rgba(0, 0, 0, 150); }"));

    lblTitulo = new QLabel(QStringLiteral("Ler código"), m_topBar);
    lblTitulo->setObjectName(QStringLiteral("lblTitulo"));
    lblTitulo->setAlignment(Qt::AlignCenter);
    lblTitulo->setStyleSheet(
        QStringLiteral("color: #FFFFFF; font-size: 18px; font-weight: 600; background: none;"));

    lblInstrucao = new QLabel(m_instrucao, this);
    lblInstrucao->setObjectName(QStringLiteral("lblInstrucao"));
    lblInstrucao->setAlignment(Qt::AlignCenter);
    lblInstrucao->setWordWrap(true);
    lblInstrucao->setStyleSheet(
        QStringLiteral("color: #FFFFFF; font-size: 14px; background: rgba(0, 0, 0, 110);"
                       " border-radius: 14px; padding: 6px 14px;"));

    btnCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    btnCancelar->setObjectName(QStringLiteral("btnCancelar"));
    btnCancelar->setCursor(Qt::PointingHandCursor);
    btnCancelar->setStyleSheet(
        QStringLiteral("QPushButton { color: #FFFFFF; background: rgba(255, 255, 255, 40);"
                       " border: 1px solid rgba(255, 255, 255, 150); border-radius: 22px;"
                       " font-size: 16px; font-weight: 600; }"
                       "QPushButton:pressed { background: rgba(255, 255, 255, 90); }"));
    connect(btnCancelar, &QPushButton::clicked, this, &TFrmCamera::Cancelar);

    m_sink = new QVideoSink(this);
    connect(m_sink, &QVideoSink::videoFrameChanged, this, &TFrmCamera::frameArrived);

    // The reading runs on its own thread; its answers come back queued to this screen, and
    // answers that arrive after it was destroyed are dropped with the connection.
    auto* decoder = new TBarcodeDecoder; // deleted when the decoder thread ends
    // The decoder has no parent because Qt refuses to move an object that has one to another
    // thread.
    decoder->moveToThread(&m_decoderThread);
    connect(&m_decoderThread, &QThread::finished, decoder, &QObject::deleteLater);
    connect(this, &TFrmCamera::lerQuadro, decoder, &TBarcodeDecoder::decode);
    connect(decoder, &TBarcodeDecoder::decoded, this, &TFrmCamera::frameRead);
    m_decoder = decoder;
    m_decoderThread.setObjectName(QStringLiteral("leitor de códigos"));
    m_decoderThread.start();

    placeControls();
}

TFrmCamera::~TFrmCamera() {
    // The source stops first so that no new frames come in. The wait is needed because destroying
    // a QThread that is still running aborts the program.
    if (m_source)
        m_source->stop();
    m_decoderThread.quit();
    m_decoderThread.wait();
}

// Takes ownership of the source. The old one is stopped before the assignment destroys it, and its
// connection goes with it. After a null source, the next ShowModal creates a TCameraSource.
void TFrmCamera::setVideoSource(std::unique_ptr<TVideoSource> source) {
    if (m_source)
        m_source->stop();
    m_source = std::move(source);
    if (m_source) {
        connect(m_source.get(), &TVideoSource::errorOccurred, this, &TFrmCamera::sourceFailed);
    }
}

QString TFrmCamera::instrucaoPadrao() {
    return kInstrucaoPadrao;
}

void TFrmCamera::setInstrucao(const QString& text) {
    m_instrucao = text;
    lblInstrucao->setText(text);
}

// Returns at once despite its name: the window blocks input to the app's other windows, and the
// caller learns the result from leituraTerminada. What the last opening left behind is cleared
// first, so an old code cannot be reported again. The source is kept from one opening to the next.
void TFrmCamera::ShowModal() {
    m_aberta = true;
    m_codigo.clear();
    m_stable.reset();
    m_reading = false;
    preview->clearFrame();
    if (!m_source)
        setVideoSource(std::make_unique<TCameraSource>());

        // A phone shows the screen over the whole display; a desktop window takes the place of
        // the window that opened it.
#ifdef Q_OS_ANDROID
    showMaximized();
#else
    // Has to be asked before show and activateWindow, which can make this screen the active
    // window. With no other visible window active, the screen keeps the size it has, 365 x 640 at
    // first.
    QWidget* caller = QApplication::activeWindow();
    if (caller && caller != this && caller->isVisible())
        setGeometry(caller->geometry());
    show();
#endif
    raise();
    activateWindow();

    // Without a camera the screen stays open with the message. m_aberta is still set, so leaving
    // it reports mrCancel as usual.
    if (!m_source->available()) {
        m_scanning = false;
        preview->setText(kSemCamera);
        lblInstrucao->hide();
        return;
    }
    // Set before start: a frame delivered during the call would otherwise be dropped, and a
    // failure reported during it must be able to clear the flag for good.
    m_scanning = true;
    preview->setText(kIniciando);
    lblInstrucao->setVisible(!m_instrucao.isEmpty());
    m_source->start(m_sink);
}

void TFrmCamera::Cancelar() {
    finish(mrCancel);
}

void TFrmCamera::frameArrived(const QVideoFrame& frame) {
    if (!m_scanning || !frame.isValid())
        return;
    const QImage picture = frame.toImage();
    if (picture.isNull())
        return;
    preview->setFrame(picture);
    // One frame at a time goes to the decoder; those arriving meanwhile are only shown.
    if (!m_reading) {
        m_reading = true;
        emit lerQuadro(picture);
    }
}

void TFrmCamera::frameRead(const QString& text) {
    // Cleared before the check below, so an answer that comes after scanning ended still frees the
    // decoder for the next picture.
    m_reading = false;
    if (!m_scanning)
        return;
    emit quadroLido(text);
    if (const std::optional<QString> code = m_stable.feed(text)) {
        m_codigo = *code;
        finish(mrOk);
    }
}

// A failure does not end the opening: the text replaces the picture and the person leaves with
// Cancelar, which stops the source and reports mrCancel.
void TFrmCamera::sourceFailed(const QString& text) {
    if (!isVisible())
        return;
    m_scanning = false;
    preview->clearFrame();
    preview->setText(text);
    lblInstrucao->hide();
}

// The single way out of an opening. A second call finds the screen neither open nor visible and
// does nothing, so each opening reports one result.
void TFrmCamera::finish(int modalResult) {
    if (!m_aberta && !isVisible())
        return;
    // Cleared before the source stops, so a frame that stopping still delivers is ignored.
    m_scanning = false;
    if (m_source)
        m_source->stop();
    if (modalResult != mrOk)
        m_codigo.clear();
    const bool aberta = std::exchange(m_aberta, false);
    hide();
    // The caller's reaction runs once the screen is gone, from the event loop.
    if (aberta) {
        // The code is captured by value because a new ShowModal may clear m_codigo before the
        // timer fires. With this screen as the timer's context, nothing is emitted once it is
        // destroyed.
        QTimer::singleShot(0, this, [this, modalResult, codigo = m_codigo] {
            emit leituraTerminada(modalResult, codigo);
        });
    }
}

void TFrmCamera::closeEvent(QCloseEvent* event) {
    if (m_aberta || m_scanning)
        finish(mrCancel);
    event->accept();
}

void TFrmCamera::keyPressEvent(QKeyEvent* event) {
    // Key_Back is the Android Back button; Escape does the same on a desktop.
    if (event->key() == Qt::Key_Back || event->key() == Qt::Key_Escape) {
        Cancelar();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TFrmCamera::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeControls();
}

void TFrmCamera::placeControls() {
    const int w = width();
    const int h = height();
    preview->setGeometry(rect());
    m_topBar->setGeometry(0, 0, w, kTopBarHeight);
    lblTitulo->setGeometry(0, 0, w, kTopBarHeight);
    const QRectF aim = TCameraPreview::aimArea(QSizeF(size()));
    // At a width of 365 the hint is 320 wide and starts at x 22; at 300 it shrinks to 260, keeping
    // 20 pixels free on each side.
    const int hintWidth = std::min(w - 40, 320);
    // heightForWidth gives the height of the wrapped text; 40 stands in when the label has none to
    // give.
    lblInstrucao->setGeometry(
        (w - hintWidth) / 2, static_cast<int>(aim.bottom()) + 18, hintWidth,
        lblInstrucao->heightForWidth(hintWidth) > 0 ? lblInstrucao->heightForWidth(hintWidth) : 40);
    const int buttonWidth = std::min(w - 60, 260);
    btnCancelar->setGeometry((w - buttonWidth) / 2, h - 44 - 32, buttonWidth, 44);
    // The preview fills the whole window, so the controls must lie above it to be seen and tapped.
    m_topBar->raise();
    lblInstrucao->raise();
    btnCancelar->raise();
}

} // namespace tallyra::collector
