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

namespace tallyra::collector {

class TPermissions;

// The connection screen: asks for the server's address (typed, or read from the QR code on
// the server's window through the camera screen), the user name and the password, and tries
// them with one product page before the app goes on. UI thread only.
class TFrmConexao final : public QWidget {
    Q_OBJECT

public:
    explicit TFrmConexao(QWidget* parent = nullptr);
    ~TFrmConexao() override;

    // Fills the fields (the address as typed or saved, e.g. "192.168.0.10" or a full URL).
    void Preencher(const QString& servidor, const QString& usuario, const QString& senha);
    // Shows a reason under the fields (empty: none).
    void MostrarErro(const QString& texto);

    // Checks the fields, points the data module at them and asks the server for a page on a
    // background thread. `conectado` follows when the server answered; otherwise the reason is
    // shown. With `salvar`, the settings that worked are kept for the next start.
    void Conectar(bool salvar = true);
    // Reads the server's address from its QR code into the address field.
    void LerQrCode();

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

private:
    void terminouTeste(const std::optional<QString>& erro, bool salvar);
    void setOcupado(bool ocupado);

    std::unique_ptr<TPermissions> m_permissao;
    QObject* m_testes = nullptr; // owner of the running connection test
    bool m_ocupado = false;
};

} // namespace tallyra::collector
