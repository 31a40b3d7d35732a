#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class Tdm;

namespace tallyra::collector {

class TPermissions;

// The connection screen: asks for the server's address (typed, or read from a QR code on the
// server's window with the camera screen, which the app opens on leituraPedida), the user
// name and the password, and tries them with one product page before the app goes on. UI
// thread only.
//
// The password only travels protected. A server reached for the first time is asked for its
// certificate on its secure port (the TLS handshake alone, nothing sent); the screen shows the
// certificate's fingerprint and the person compares it with the server's window before it is
// confirmed and pinned ("Confira a impressão digital na tela do servidor"). The second QR code
// of the server's window carries the address, the secure port and the fingerprint: read with
// the camera, it pins without typing or comparing. A server whose certificate is not the one
// confirmed is refused before anything is sent. A server without HTTPS is used over plain
// HTTP only once the person agrees.
class TFrmConexao final : public QWidget {
    Q_OBJECT

public:
    // dm: the data module pointed at the server and asked for the page; it outlives the screen.
    explicit TFrmConexao(Tdm& dm, QWidget* parent = nullptr);
    ~TFrmConexao() override;

    // Fills the fields (the address as typed or saved, e.g. "192.168.0.10" or a full URL).
    void Preencher(const QString& servidor, const QString& usuario, const QString& senha);
    // Shows a reason under the fields (empty: none).
    void MostrarErro(const QString& texto);

    // Checks the fields, points the data module at the server (over HTTPS with the confirmed
    // certificate, asking for a confirmation or for consent to go without protection first when
    // need be) and asks it for a page on a background thread. `conectado` follows when the
    // server answered; otherwise the reason is shown. With `salvar`, the settings that worked
    // are kept for the next start.
    void Conectar(bool salvar = true);
    // Asks for a reading of the server's QR code (once camera access is granted).
    void LerQrCode();
    // A QR code of the server's window: the address into the address field; the secure one
    // also brings the certificate's fingerprint, confirmed by the reading itself.
    void qrCodeLido(const QString& codigo);

    // Whether the confirmations made on this screen (a fingerprint, consent to go without
    // protection) are kept for later runs; true unless the connection is this run's only.
    void setGuardarConfirmacoes(bool guardar) { m_guardarConfirmacoes = guardar; }
    // When the server is not reached at all, whether these user and password may go on
    // without network (they are the ones of the person's last accepted sign-in on this
    // handheld); without it, the screen only shows why it could not connect.
    void setAcessoSemRede(std::function<bool(const QString& usuario, const QString& senha)> pode) {
        m_acessoSemRede = std::move(pode);
    }
    // The port HTTPS is tried on when the address does not name a secure one (8183, the
    // server's own default).
    void setPortaSegura(int porta) { m_portaSegura = porta; }

    // The base URL an address field text stands for: empty when the text is not an address.
    // A secure QR code's text ("TALLYRA://host:port/SHA256/…") stands for its https URL.
    static QUrl urlDoServidor(const QString& texto);
    // The fingerprint a secure QR code's text carries (64 hex digits, upper case); empty for
    // any other text.
    static QString impressaoDoQrCode(const QString& texto);
    // A fingerprint as the server's window shows it: four groups of four digits a line.
    static QString impressaoEmLinhas(const QString& impressao);

    QLabel* lblTitulo = nullptr;
    QLabel* lblAjuda = nullptr;
    QLineEdit* edtServidor = nullptr;
    QPushButton* btnLerQrCode = nullptr;
    QLabel* lblQrSeguro = nullptr;
    QLineEdit* edtUsuario = nullptr;
    QLineEdit* edtSenha = nullptr;
    QLabel* lblErro = nullptr;
    QPushButton* btnConectar = nullptr;

    // The pages of the screen: the fields, the fingerprint to compare, consent to go without
    // protection.
    QStackedWidget* paginas = nullptr;
    QWidget* pagFormulario = nullptr;
    QWidget* pagImpressao = nullptr;
    QLabel* lblConfira = nullptr;
    QLabel* lblServidorSeguro = nullptr;
    QLabel* lblImpressao = nullptr;
    QPushButton* btnConfere = nullptr;
    QPushButton* btnNaoConfere = nullptr;
    QWidget* pagSemProtecao = nullptr;
    QLabel* lblSemProtecao = nullptr;
    QPushButton* btnUsarSemProtecao = nullptr;
    QPushButton* btnCancelarSemProtecao = nullptr;

signals:
    // The server answered with the settings of the fields (now the data module's).
    void conectado();
    // The server was not reached, and the person may go on without network (setAcessoSemRede).
    void conectadoSemRede();
    // The camera is due to read the server's QR code, showing `instrucao`.
    void leituraPedida(const QString& instrucao);

private:
    // Where a connection goes: the https URL tried first and the plain one, for one press of
    // Conectar.
    struct Destino {
        QUrl seguro;
        QUrl simples; // empty when only HTTPS will do (an https address, a secure QR code)
        bool salvar = true;
    };

    // After the address is known in full: a fingerprint read or confirmed, a plain address
    // accepted, or else the certificate shown for confirming.
    void continuarConexao(const Destino& destino, QString lida);
    void sondar(const Destino& destino);
    void terminouSondagem(const Destino& destino, const QString& impressao, const QString& erro);
    void confirmar(bool confere);
    void aceitarSemProtecao(bool aceita);
    void testar(const QUrl& url, bool salvar);
    void terminouTeste(const std::optional<QString>& erro, bool semConexao, bool salvar);
    void setOcupado(bool ocupado);

    Tdm* m_dm;
    std::unique_ptr<TPermissions> m_permissao;
    QObject* m_testes = nullptr; // owner of the running connection test
    bool m_ocupado = false;
    bool m_guardarConfirmacoes = true;
    int m_portaSegura = 8183;
    // The fingerprint read from the secure QR code now in the address field.
    QString m_impressaoQr;
    // What waits for the person's answer on the fingerprint or consent page.
    std::optional<Destino> m_pendente;
    QString m_impressaoPendente;
    std::function<bool(const QString&, const QString&)> m_acessoSemRede;
};

} // namespace tallyra::collector
