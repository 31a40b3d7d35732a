#pragma once

#include "collector/camera/TStableRead.h"

#include <memory>

#include <QPointer>
#include <QString>
#include <QThread>
#include <QWidget>

class QLabel;
class QPushButton;
class QVideoFrame;
class QVideoSink;

namespace tallyra::collector {

class TBarcodeDecoder;
class TCameraPreview;
class TVideoSource;

// How a modal screen was closed.
enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2 };

// The camera screen: a live preview of the camera that reads EAN-13, EAN-8, UPC-A, UPC-E,
// Code 128 and QR codes from its frames and closes itself on the first stable read (the same
// code in two consecutive frames read), with a Cancel button. Without a camera it says so and
// offers only Cancel. Each showing ends with one leituraTerminada, which the app hands to the
// screen that asked for the reading.
//
// The frames are read on a thread of their own; while one is being read, newer frames are
// only shown. UI thread only.
class TFrmCamera final : public QWidget {
    Q_OBJECT

public:
    explicit TFrmCamera(QWidget* parent = nullptr);
    ~TFrmCamera() override;

    // Replaces the source of the frames (by default the device's camera). Not while shown.
    void setVideoSource(std::unique_ptr<TVideoSource> source);
    // The text under the aiming frame; instrucaoPadrao() until set.
    void setInstrucao(const QString& text);
    static QString instrucaoPadrao(); // "Aponte a câmera para o código de barras"

    // Shows the screen over the app, modal, and starts the camera. leituraTerminada follows
    // once the screen has closed, whatever the result.
    void ShowModal();

    // The code read by the last scan; empty after a cancelled one.
    QString codigo() const { return m_codigo; }

    // The sink the frames arrive in.
    QVideoSink* videoSink() const { return m_sink; }

    // Closes the screen without a code.
    void Cancelar();

    QLabel* lblTitulo = nullptr;
    QPushButton* btnCancelar = nullptr;
    TCameraPreview* preview = nullptr;
    QLabel* lblInstrucao = nullptr;

signals:
    // The screen has closed: mrOk with the code read, or mrCancel (Cancel, the Back key,
    // closing the window) with an empty code. Sent from the event loop, after the screen is
    // gone, as a phone runs a modal screen's close procedure.
    void leituraTerminada(int ModalResult, const QString& codigo);
    // Asks the decoder thread to read a frame.
    void lerQuadro(const QImage& picture);
    // A frame has been read: the code found on it, empty when none was.
    void quadroLido(const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void frameArrived(const QVideoFrame& frame);
    void frameRead(const QString& text);
    void sourceFailed(const QString& text);
    void finish(int modalResult);
    void placeControls();

    QVideoSink* m_sink = nullptr;
    std::unique_ptr<TVideoSource> m_source;
    QThread m_decoderThread;
    QPointer<TBarcodeDecoder> m_decoder;
    TStableRead m_stable;
    bool m_aberta = false; // shown by ShowModal and not yet finished
    QString m_codigo;
    QString m_instrucao;
    bool m_scanning = false;
    bool m_reading = false; // a frame is with the decoder
    QWidget* m_topBar = nullptr;
};

// The app's camera screen, set by the app when it makes it.
extern QPointer<TFrmCamera> FrmCamera;

} // namespace tallyra::collector
