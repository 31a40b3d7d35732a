#pragma once

#include <cstdint>

#include <QMainWindow>
#include <QString>
#include <QTimer>

class QApplication;
class QLabel;
class QPushButton;
class QStatusBar;

namespace tallyra::app {

class BitmapImage;
class FrmContagem;
class ServerSetup;
class TFrmMovimentacoes;
class ToggleSwitch;

// The server's one window: the service switch, the machine's address as text and as a QR
// code for a handheld to scan and, beside them, the secure connection: the fingerprint of the
// certificate HTTPS presents, for a person to compare with the handheld's, and a second QR code
// carrying the address, the secure port and the fingerprint, which a handheld pins without
// typing. It drives the service of the program's set-up; closing it stops the service.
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
    void btn_contagemClick();

    // The count's view while it is open; null otherwise.
    FrmContagem* contagemAberta() const { return m_frmContagem; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void showMessage(const QString& text);
    void showError(const QString& text);
    void showAddressText(const QString& address);
    void showSecureConnection(const QString& address);
    // The plain port the handhelds are to use: the open one, or the one the next start opens.
    int plainPort() const;
    void reflectServiceState();
    void showMovimentos();
    void showTrust();
    void openContagem(std::int64_t sessao);

    QLabel* Label1 = nullptr;
    ToggleSwitch* Switch = nullptr;
    QPushButton* btn_proximo = nullptr;
    QPushButton* btn_movimentacoes = nullptr;
    QPushButton* btn_contagem = nullptr;
    FrmContagem* m_frmContagem = nullptr;
    TFrmMovimentacoes* FrmMovimentacoes = nullptr;
    QLabel* lbl_IP = nullptr;
    BitmapImage* Image1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* lbl_Confianca = nullptr;
    QLabel* lbl_Seguro = nullptr;
    QLabel* lbl_ImpressaoDigital = nullptr;
    QLabel* lbl_QrSeguro = nullptr;
    BitmapImage* Image2 = nullptr;

    // The service host of the program's set-up.
    ServerSetup& RESTDWIdServicePooler1;
    bool m_shown = false;
    bool m_readingMovimentos = false;
    QTimer m_refreshMovimentos;
    QTimer m_olharConfianca;
};

// The name of the person running the program (the system's user), who opens and applies counts
// from the window as their manager.
QString usuarioDoSistema();

// The window while the program runs it; null otherwise.
extern TFrmPrincipal* FrmPrincipal;

// The address text last drawn by "Verifica IP"; cleared when the window's run ends.
extern QString GerarQrcode;

// The text lbl_IP shows when the machine has no network address.
inline constexpr const char* kSemRede = "Sem rede";

// The address as a handheld is to type or scan it: with ":port" when the service's plain port
// is not the one handhelds assume (8182); bare otherwise, and for no port (HTTP closed).
QString addressWithPort(const QString& address, int port);

// What the second QR code carries: "TALLYRA://" address ":" secure port "/SHA256/" and the
// certificate's fingerprint in hex, all upper case so the code stays in the compact
// alphanumeric mode. Empty without an address or a fingerprint.
QString secureConnectionText(const QString& address, int securePort, const QString& fingerprint);

// A fingerprint as the window shows it: "Impressão digital:" and then the digits in groups of
// four, four groups a line, so a person compares it line by line with the handheld's.
QString fingerprintLines(const QString& fingerprint);

// The program with its window over the set-up: creates the window (FormCreate), shows it
// (FormShow: the service starts) and runs the event loop until the window is closed, by its
// close button or by a stop request (SIGTERM, SIGINT), which closes it the same way. Returns
// the loop's exit code; the service is stopped by then.
int runServerWindow(QApplication& app, ServerSetup& servico);

} // namespace tallyra::app
