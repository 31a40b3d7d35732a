#pragma once

#include <QMainWindow>
#include <QString>
#include <QTimer>

class QApplication;
class QLabel;
class QPushButton;
class QStatusBar;

namespace tallyra::app {

class BitmapImage;
class ServerSetup;
class TFrmMovimentacoes;
class ToggleSwitch;

// The server's one window: the service switch, the machine's address as text and as a QR
// code for a handheld to scan. It drives the service of the program's set-up; closing it
// stops the service.
class TFrmPrincipal final : public QMainWindow {
    Q_OBJECT

public:
    // Runs FormCreate: reads the configuration and opens the set-up's database connection.
    explicit TFrmPrincipal(ServerSetup& servico, QWidget* parent = nullptr);
    ~TFrmPrincipal() override;

    // Draws the QR code of `texto` into `imgQRCode`, one pixel per module, stretched without
    // interpolation; an empty text leaves the image empty.
    void QRCodeWin(BitmapImage* imgQRCode, const QString& texto);

    void FormCreate();
    void FormShow();
    void SwitchSwitch();
    void btn_proximoClick();
    void btn_movimentacoesClick();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void showMessage(const QString& text);
    void showError(const QString& text);
    void showAddressText(const QString& address);
    void reflectServiceState();
    void showMovimentos();

    QLabel* Label1 = nullptr;
    ToggleSwitch* Switch = nullptr;
    QPushButton* btn_proximo = nullptr;
    QPushButton* btn_movimentacoes = nullptr;
    TFrmMovimentacoes* FrmMovimentacoes = nullptr;
    QLabel* lbl_IP = nullptr;
    BitmapImage* Image1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* Label5 = nullptr;

    // The service host of the program's set-up.
    ServerSetup& RESTDWIdServicePooler1;
    bool m_shown = false;
    QTimer m_refreshMovimentos;
};

// The window while the program runs it; null otherwise.
extern TFrmPrincipal* FrmPrincipal;

// The address text last drawn by "Verifica IP"; cleared when the window's run ends.
extern QString GerarQrcode;

// The text lbl_IP shows when the machine has no network address.
inline constexpr const char* kSemRede = "Sem rede";

// The program with its window over the set-up: creates the window (FormCreate), shows it
// (FormShow: the service starts) and runs the event loop until the window is closed, by its
// close button or by a stop request (SIGTERM, SIGINT), which closes it the same way. Returns
// the loop's exit code; the service is stopped by then.
int runServerWindow(QApplication& app, ServerSetup& servico);

} // namespace tallyra::app
