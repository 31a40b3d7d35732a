#include "collector/data/TabelaFila.h"

#include "collector/data/BancoLocal.h"

#include <atomic>
#include <stdexcept>

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace tallyra::collector {

namespace {

const QString kPendente = QStringLiteral("pendente");
const QString kRecusada = QStringLiteral("recusada");

constexpr const char* kColunas =
    "SEQ, ID_OPERACAO, USUARIO, MOMENTO, TIPO, CODIGO, CODBARRA, DESCRICAO, VALOR, QTD_ATUAL, "
    "MOVIMENTO, PRECO_ANTERIOR, LOCAL, ID_ALVO, ESTADO, ERRO, TENTATIVAS, PRECO_SERVIDOR, "
    "ID_CONTAGEM";

QString nomeNovo() {
    static std::atomic<int> contador{0};
    return QStringLiteral("tallyra-fila-%1").arg(++contador);
}

[[noreturn]] void falhar(const QSqlError& erro) {
    throw std::runtime_error(erro.text().toStdString());
}

QVariant opcional(const std::optional<double>& valor) {
    return valor ? QVariant(*valor) : QVariant(QMetaType(QMetaType::Double));
}

std::optional<double> lerOpcional(const QVariant& valor) {
    if (valor.isNull())
        return std::nullopt;
    return valor.toDouble();
}

Alteracao lerLinha(const QSqlQuery& q) {
    Alteracao a;
    a.seq = q.value(0).toLongLong();
    a.idOperacao = q.value(1).toString();
    a.usuario = q.value(2).toString();
    a.momento = QDateTime::fromMSecsSinceEpoch(q.value(3).toLongLong(), Qt::UTC);
    a.tipo = tipoDeTexto(q.value(4).toString()).value_or(TipoAlteracao::Movimento);
    a.codigo = q.value(5).toInt();
    a.codBarra = q.value(6).toString();
    a.descricao = q.value(7).toString();
    a.valor = q.value(8).toDouble();
    a.qtdAtual = q.value(9).toDouble();
    a.movimento = q.value(10).toString();
    a.precoAnterior = lerOpcional(q.value(11));
    a.local = q.value(12).toString();
    a.idAlvo = q.value(13).toString();
    a.estado =
        q.value(14).toString() == kRecusada ? EstadoAlteracao::Recusada : EstadoAlteracao::Pendente;
    a.erro = q.value(15).toString();
    a.tentativas = q.value(16).toInt();
    a.precoServidor = lerOpcional(q.value(17));
    a.idContagem = q.value(18).toLongLong();
    return a;
}

} // namespace

TabelaFila::TabelaFila(const QString& caminhoBanco)
    : m_nomeConexao(nomeNovo()) {
    m_banco = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_nomeConexao);
    m_banco.setDatabaseName(caminhoBanco);
    // Another connection writing at the same moment is waited for, not failed.
    m_banco.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    if (!m_banco.open())
        falhar(m_banco.lastError());
    // Write-ahead: the sender reads while a screen writes. FULL syncs every commit, so a
    // change the person was told is saved is on the disk, also through a power cut.
    executar(QStringLiteral("PRAGMA journal_mode=WAL"));
    executar(QStringLiteral("PRAGMA synchronous=FULL"));
    // The log is cut back to 1 MB after each checkpoint, so it never holds on to the room a
    // burst of changes took.
    executar(QStringLiteral("PRAGMA journal_size_limit=1048576"));
    // The queue may be the first to open the file (the sender in a process of its own).
    criarTabelas(m_banco);
}

TabelaFila::~TabelaFila() {
    m_banco.close();
    m_banco = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_nomeConexao);
}

void TabelaFila::executar(const QString& sql) {
    QSqlQuery q(m_banco);
    if (!q.exec(sql))
        falhar(q.lastError());
}

void TabelaFila::inserir(std::vector<Alteracao>& alteracoes) {
    if (!m_banco.transaction())
        falhar(m_banco.lastError());
    QSqlQuery q(m_banco);
    const bool preparada = q.prepare(QStringLiteral(
        "INSERT INTO TAB_FILA(ID_OPERACAO, USUARIO, MOMENTO, TIPO, CODIGO, CODBARRA, DESCRICAO, "
        "VALOR, QTD_ATUAL, MOVIMENTO, PRECO_ANTERIOR, LOCAL, ID_ALVO, ESTADO, ERRO, TENTATIVAS, "
        "PRECO_SERVIDOR, ID_CONTAGEM) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
        "?)"));
    for (Alteracao& a : alteracoes) {
        if (preparada) {
            q.addBindValue(a.idOperacao);
            q.addBindValue(a.usuario);
            q.addBindValue(a.momento.toMSecsSinceEpoch());
            q.addBindValue(textoTipo(a.tipo));
            q.addBindValue(a.codigo);
            q.addBindValue(a.codBarra);
            q.addBindValue(a.descricao);
            q.addBindValue(a.valor);
            q.addBindValue(a.qtdAtual);
            q.addBindValue(a.movimento);
            q.addBindValue(opcional(a.precoAnterior));
            q.addBindValue(a.local);
            q.addBindValue(a.idAlvo);
            q.addBindValue(a.estado == EstadoAlteracao::Recusada ? kRecusada : kPendente);
            q.addBindValue(a.erro);
            q.addBindValue(a.tentativas);
            q.addBindValue(opcional(a.precoServidor));
            q.addBindValue(a.idContagem > 0 ? QVariant(a.idContagem)
                                            : QVariant(QMetaType(QMetaType::LongLong)));
        }
        if (!preparada || !q.exec()) {
            const QSqlError erro = q.lastError();
            m_banco.rollback();
            falhar(erro);
        }
        a.seq = q.lastInsertId().toLongLong();
    }
    if (!m_banco.commit()) {
        const QSqlError erro = m_banco.lastError();
        m_banco.rollback();
        falhar(erro);
    }
}

std::optional<Alteracao> TabelaFila::proximaPendente() {
    QSqlQuery q(m_banco);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT %1 FROM TAB_FILA WHERE ESTADO = 'pendente' ORDER BY SEQ "
                               "LIMIT 1")
                    .arg(QLatin1String(kColunas))))
        falhar(q.lastError());
    if (!q.next())
        return std::nullopt;
    return lerLinha(q);
}

std::optional<Alteracao> TabelaFila::buscar(const QString& idOperacao) {
    QSqlQuery q(m_banco);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT %1 FROM TAB_FILA WHERE ID_OPERACAO = ?")
                  .arg(QLatin1String(kColunas)));
    q.addBindValue(idOperacao);
    if (!q.exec())
        falhar(q.lastError());
    if (!q.next())
        return std::nullopt;
    return lerLinha(q);
}

std::vector<Alteracao> TabelaFila::todas() {
    QSqlQuery q(m_banco);
    q.setForwardOnly(true);
    if (!q.exec(
            QStringLiteral("SELECT %1 FROM TAB_FILA ORDER BY SEQ").arg(QLatin1String(kColunas))))
        falhar(q.lastError());
    std::vector<Alteracao> lidas;
    while (q.next())
        lidas.push_back(lerLinha(q));
    return lidas;
}

std::optional<double> TabelaFila::ultimoPrecoPendente(qint32 codigo) {
    QSqlQuery q(m_banco);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT VALOR FROM TAB_FILA WHERE TIPO = 'PRECO' AND ESTADO = "
                             "'pendente' AND CODIGO = ? ORDER BY SEQ DESC LIMIT 1"));
    q.addBindValue(codigo);
    if (!q.exec())
        falhar(q.lastError());
    if (!q.next())
        return std::nullopt;
    return q.value(0).toDouble();
}

int TabelaFila::contar() {
    QSqlQuery q(m_banco);
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM TAB_FILA")) || !q.next())
        falhar(q.lastError());
    return q.value(0).toInt();
}

int TabelaFila::contarPendentes() {
    QSqlQuery q(m_banco);
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM TAB_FILA WHERE ESTADO = 'pendente'")) ||
        !q.next())
        falhar(q.lastError());
    return q.value(0).toInt();
}

void TabelaFila::remover(const QString& idOperacao) {
    QSqlQuery q(m_banco);
    q.prepare(QStringLiteral("DELETE FROM TAB_FILA WHERE ID_OPERACAO = ?"));
    q.addBindValue(idOperacao);
    if (!q.exec())
        falhar(q.lastError());
}

bool TabelaFila::retirarPendente(const QString& idOperacao) {
    QSqlQuery q(m_banco);
    q.prepare(QStringLiteral("DELETE FROM TAB_FILA WHERE ID_OPERACAO = ? AND ESTADO = 'pendente'"));
    q.addBindValue(idOperacao);
    if (!q.exec())
        falhar(q.lastError());
    return q.numRowsAffected() > 0;
}

int TabelaFila::removerRecusadas() {
    QSqlQuery q(m_banco);
    if (!q.exec(QStringLiteral("DELETE FROM TAB_FILA WHERE ESTADO = 'recusada'")))
        falhar(q.lastError());
    return q.numRowsAffected();
}

void TabelaFila::registrarFalha(const QString& idOperacao, const QString& erro) {
    QSqlQuery q(m_banco);
    q.prepare(QStringLiteral(
        "UPDATE TAB_FILA SET TENTATIVAS = TENTATIVAS + 1, ERRO = ? WHERE ID_OPERACAO = ?"));
    q.addBindValue(erro);
    q.addBindValue(idOperacao);
    if (!q.exec())
        falhar(q.lastError());
}

void TabelaFila::recusar(const QString& idOperacao, const QString& erro,
                         std::optional<double> precoServidor) {
    QSqlQuery q(m_banco);
    q.prepare(QStringLiteral("UPDATE TAB_FILA SET ESTADO = 'recusada', TENTATIVAS = TENTATIVAS + "
                             "1, ERRO = ?, PRECO_SERVIDOR = ? WHERE ID_OPERACAO = ?"));
    q.addBindValue(erro);
    q.addBindValue(opcional(precoServidor));
    q.addBindValue(idOperacao);
    if (!q.exec())
        falhar(q.lastError());
}

int TabelaFila::recusarContagensPendentes(const QString& erro, qint64 idContagem) {
    // Those made in another count (one opened since, read once the network was back) still
    // go; those that do not say their count were made before it was known, in the closed one.
    QSqlQuery q(m_banco);
    q.prepare(QStringLiteral("UPDATE TAB_FILA SET ESTADO = 'recusada', ERRO = ? WHERE ESTADO = "
                             "'pendente' AND TIPO IN ('CONTAGEM', 'DESFAZER') AND (? = 0 OR "
                             "ID_CONTAGEM IS NULL OR ID_CONTAGEM = ?)"));
    q.addBindValue(erro);
    q.addBindValue(idContagem);
    q.addBindValue(idContagem);
    if (!q.exec())
        falhar(q.lastError());
    return q.numRowsAffected();
}

} // namespace tallyra::collector
