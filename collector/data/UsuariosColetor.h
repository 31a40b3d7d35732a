#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include <QSqlDatabase>
#include <QString>

class Tdm;

namespace tallyra::collector {

// The people who signed in on this handheld. For each, banco.db keeps the name and a salted
// PBKDF2 hash of the password of the last sign-in the server accepted (table TAB_USUARIOS), so
// a person can switch in without network; the password itself goes to the platform's
// credential store (through the data module), from where the queue sends that person's changes.
//
// UI thread, except senha(), which the queue's sender calls from its thread.
class UsuariosColetor final {
public:
    // Uses the data module's local database file and credential store; raises
    // std::runtime_error when the table cannot be made.
    explicit UsuariosColetor(Tdm& dm);
    ~UsuariosColetor();
    UsuariosColetor(const UsuariosColetor&) = delete;
    UsuariosColetor& operator=(const UsuariosColetor&) = delete;

    // What banco.db keeps of a password: a random salt and the PBKDF2 of the password with it.
    struct Segredo {
        QByteArray sal;
        QByteArray hash;
        int iteracoes = 0;
    };
    // The costly halves, for any thread (a sign-in runs them off the UI thread): a new salted
    // hash of a password, and whether a password gives a kept hash.
    static Segredo novoSegredo(const QString& senha);
    static bool confere(const Segredo& segredo, const QString& senha);

    // The server accepted this person with this password: remembered for offline sign-ins and
    // for sending their changes (hash made here; the password goes to the credential store).
    void lembrar(const QString& nome, const QString& senha);
    // The same with the hash made already; the password only in memory (the caller keeps it
    // in the credential store with guardarSenha, off the UI thread).
    void guardar(const QString& nome, const QString& senha, const Segredo& segredo);
    // Keeps the password in the platform's credential store; any thread (it may wait for the
    // store).
    void guardarSenha(const QString& nome, const QString& senha);
    // The hash kept from the person's last accepted sign-in; nothing for a person never signed
    // in here.
    std::optional<Segredo> segredo(const QString& nome) const;
    // The person switched in without network with the password of their last sign-in: it
    // sends their changes for this run.
    void usar(const QString& nome, const QString& senha);
    // Whether the password is the one of the person's last accepted sign-in (false for a
    // person never signed in here).
    bool conferir(const QString& nome, const QString& senha) const;
    bool conhecido(const QString& nome) const;
    // Whether the person's password is made of digits only (the numeric keypad suits it).
    bool senhaNumerica(const QString& nome) const;
    // The names, the most recent sign-in first.
    std::vector<QString> nomes() const;

    // The person's password: from this run, else from the credential store. Any thread.
    std::optional<QString> senha(const QString& nome);

    // The rounds of PBKDF2-HMAC-SHA256 for new hashes.
    static constexpr int kIteracoes = 60000;

private:
    Tdm* m_dm;
    QString m_conexao;
    QSqlDatabase m_banco;
    mutable std::mutex m_mutex;
    std::map<QString, QString> m_senhas;
};

} // namespace tallyra::collector
