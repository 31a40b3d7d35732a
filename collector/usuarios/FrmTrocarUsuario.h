#pragma once

#include <QWidget>

class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;
class Tdm;

namespace tallyra::collector {

class UsuariosColetor;
struct ResultadoLogin;

// "Trocar usuário": a shared handheld changes hands. The names used on it are listed (or a new
// one typed), the password asked for (on the numeric keypad when that person's password is
// numeric) and checked: by the server when it answers; without network, against the salted
// hash kept from that person's last sign-in here. A wrong password is refused either way.
// UI thread only.
class TFrmTrocarUsuario final : public QWidget {
    Q_OBJECT

public:
    // dm and usuarios outlive the screen.
    TFrmTrocarUsuario(Tdm& dm, UsuariosColetor& usuarios, QWidget* parent = nullptr);
    ~TFrmTrocarUsuario() override;

    QFrame* rectTitulo = nullptr;
    QToolButton* imgVoltar = nullptr;
    QLabel* lblTitulo = nullptr;
    QListWidget* lstUsuarios = nullptr; // names used on this handheld
    QLabel* lblAtual = nullptr;         // "Conectado: ana", who is signed in now
    QLineEdit* edtUsuario = nullptr;    // the name chosen, or a new one
    QLineEdit* edtSenha = nullptr;
    QLabel* lblErro = nullptr;
    QPushButton* btnEntrar = nullptr;

    // Who is signed in now: named above the list and marked in it (bold, a tick), and the
    // list's current row, so no other name looks chosen.
    void MostrarUsuarioAtual(const QString& nome);
    const QString& usuarioAtual() const { return m_atual; }

    // Chooses a name of the list (or types another).
    void escolher(const QString& nome);
    // Checks the name and password; usuarioTrocado follows when they are right.
    void btnEntrarClick();
    bool ocupado() const { return m_ocupado; }

signals:
    // The person signed in (online or offline); the data module already sends as them.
    void usuarioTrocado(const QString& usuario, bool semRede);

protected:
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    // How a sign-in went, worked out off the UI thread: the server's answer, and the hashes
    // it needs (a new one when the server accepted, the kept one compared when not reached).
    struct Conferencia;
    void conferido(const QString& nome, const QString& senha, const Conferencia& conferencia);
    void mostrarErro(const QString& texto);
    // The password field's keyboard hints for the person named.
    void dicasDaSenha(const QString& nome);

    Tdm* m_dm;
    UsuariosColetor* m_usuarios;
    QObject* m_conferencias = nullptr;
    bool m_ocupado = false;
    QString m_atual;
};

} // namespace tallyra::collector
