#include "collector/data/UsuariosColetor.h"

#include "collector/data/Tdm.h"

#include <atomic>
#include <stdexcept>

#include <QCryptographicHash>
#include <QDateTime>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace tallyra::collector {

namespace {

QString nomeNovo() {
    static std::atomic<int> contador{0};
    return QStringLiteral("tallyra-usuarios-%1").arg(++contador);
}

QByteArray derivar(const QString& senha, const QByteArray& sal, int iteracoes) {
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, senha.toUtf8(), sal,
                                              iteracoes, 32);
}

// Compares without stopping at the first difference, so the time taken tells nothing.
bool iguais(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size())
        return false;
    unsigned char diferenca = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diferenca |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diferenca == 0;
}

bool soDigitos(const QString& texto) {
    if (texto.isEmpty())
        return false;
    for (const QChar c : texto)
        if (!c.isDigit())
            return false;
    return true;
}

} // namespace

UsuariosColetor::UsuariosColetor(Tdm& dm)
    : m_dm(&dm)
    , m_conexao(nomeNovo()) {
    m_banco = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_conexao);
    m_banco.setDatabaseName(dm.databasePath());
    m_banco.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    if (!m_banco.open())
        throw std::runtime_error(m_banco.lastError().text().toStdString());
    // TAB_USUARIOS was made when the data module opened the file.
}

UsuariosColetor::~UsuariosColetor() {
    m_banco.close();
    m_banco = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_conexao);
}

UsuariosColetor::Segredo UsuariosColetor::novoSegredo(const QString& senha) {
    Segredo segredo;
    segredo.sal = QByteArray(16, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(segredo.sal.data()), 4);
    segredo.iteracoes = kIteracoes;
    segredo.hash = derivar(senha, segredo.sal, segredo.iteracoes);
    return segredo;
}

bool UsuariosColetor::confere(const Segredo& segredo, const QString& senha) {
    if (segredo.iteracoes < 1 || segredo.sal.isEmpty())
        return false;
    return iguais(derivar(senha, segredo.sal, segredo.iteracoes), segredo.hash);
}

void UsuariosColetor::lembrar(const QString& nome, const QString& senha) {
    guardar(nome, senha, novoSegredo(senha));
    guardarSenha(nome, senha);
}

void UsuariosColetor::guardarSenha(const QString& nome, const QString& senha) {
    QString erro;
    m_dm->guardarSenha(nome, senha, erro); // kept in memory by the store when it cannot save
}

void UsuariosColetor::guardar(const QString& nome, const QString& senha, const Segredo& segredo) {
    usar(nome, senha);
    QSqlQuery q(m_banco);
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO TAB_USUARIOS(NOME, SAL, HASH, ITERACOES, "
                             "NUMERICA, ULTIMO_ACESSO) VALUES(?, ?, ?, ?, ?, ?)"));
    q.addBindValue(nome);
    q.addBindValue(segredo.sal);
    q.addBindValue(segredo.hash);
    q.addBindValue(segredo.iteracoes);
    q.addBindValue(soDigitos(senha) ? 1 : 0);
    q.addBindValue(QDateTime::currentMSecsSinceEpoch());
    q.exec();
}

std::optional<UsuariosColetor::Segredo> UsuariosColetor::segredo(const QString& nome) const {
    QSqlQuery q(m_banco);
    q.prepare(QStringLiteral("SELECT SAL, HASH, ITERACOES FROM TAB_USUARIOS WHERE NOME = ?"));
    q.addBindValue(nome);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return Segredo{q.value(0).toByteArray(), q.value(1).toByteArray(), q.value(2).toInt()};
}

void UsuariosColetor::usar(const QString& nome, const QString& senha) {
    std::lock_guard lock(m_mutex);
    m_senhas[nome] = senha;
}

bool UsuariosColetor::conferir(const QString& nome, const QString& senha) const {
    const std::optional<Segredo> kept = segredo(nome);
    return kept && confere(*kept, senha);
}

bool UsuariosColetor::conhecido(const QString& nome) const {
    QSqlQuery q(m_banco);
    q.prepare(QStringLiteral("SELECT 1 FROM TAB_USUARIOS WHERE NOME = ?"));
    q.addBindValue(nome);
    return q.exec() && q.next();
}

bool UsuariosColetor::senhaNumerica(const QString& nome) const {
    QSqlQuery q(m_banco);
    q.prepare(QStringLiteral("SELECT NUMERICA FROM TAB_USUARIOS WHERE NOME = ?"));
    q.addBindValue(nome);
    return q.exec() && q.next() && q.value(0).toInt() == 1;
}

std::vector<QString> UsuariosColetor::nomes() const {
    std::vector<QString> lidos;
    QSqlQuery q(m_banco);
    if (q.exec(QStringLiteral("SELECT NOME FROM TAB_USUARIOS ORDER BY ULTIMO_ACESSO DESC"))) {
        while (q.next())
            lidos.push_back(q.value(0).toString());
    }
    return lidos;
}

std::optional<QString> UsuariosColetor::senha(const QString& nome) {
    {
        std::lock_guard lock(m_mutex);
        const auto s = m_senhas.find(nome);
        if (s != m_senhas.end())
            return s->second;
    }
    return m_dm->senhaGuardada(nome);
}

} // namespace tallyra::collector
