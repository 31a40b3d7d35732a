#pragma once

#include <memory>
#include <optional>

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class Tdm;

namespace tallyra::collector {

class TPermissions;

// The connection screen: asks for the server's address (typed, or read from the QR code on
// the server's window with the camera screen, which the app opens on leituraPedida), the user
// name and the password, and tries them with one product page before the app goes on. UI
// thread only.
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

    // Checks the fields, points the data module at them and asks the server for a page on a
    // background thread. `conectado` follows when the server answered; otherwise the reason is
    // shown. With `salvar`, the settings that worked are kept for the next start.
    void Conectar(bool salvar = true);
    // Asks for a reading of the server's QR code (once camera access is granted).
    void LerQrCode();
    // The server's address read from its QR code: into the address field.
    void qrCodeLido(const QString& codigo);

    // The base URL an address field text stands for: empty when the text is not an address.
    static QUrl urlDoServidor(const QString& texto);

    QLabel* lblTitulo = nullptr;
    QLabel* lblAjuda = nullptr;
    QLineEdit* edtServidor = nullptr;
    QPushButton* btnLerQrCode = nullptr;
    QLineEdit* edtUsuario = nullptr;
    QLineEdit* edtSenha = nullptr;
    QLabel* lblErro = nullptr;
    QPushButton* btnConectar = nullptr;

signals:
    // The server answered with the settings of the fields (now the data module's).
    void conectado();
    // The camera is due to read the server's QR code, showing `instrucao`.
    void leituraPedida(const QString& instrucao);

private:
    void terminouTeste(const std::optional<QString>& erro, bool salvar);
    void setOcupado(bool ocupado);

    Tdm* m_dm;
    std::unique_ptr<TPermissions> m_permissao;
    QObject* m_testes = nullptr; // owner of the running connection test
    bool m_ocupado = false;
};

} // namespace tallyra::collector
