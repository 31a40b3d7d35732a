/*
 * Creates the tables of banco.db that are not there yet, then adds the one column an older
 * TAB_FILA may lack. An SQL error becomes an exception, so the first failure ends the work.
 * Running it again on a complete database changes nothing.
 */
#include "collector/data/BancoLocal.h"

#include <stdexcept>

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace tallyra::collector {

namespace {

void executar(QSqlDatabase& banco, const QString& sql) {
    QSqlQuery query(banco);
    if (!query.exec(sql))
        throw std::runtime_error(query.lastError().text().toStdString());
}

} // namespace

void criarTabelas(QSqlDatabase& banco) {
    const QStringList tabelas{
        QStringLiteral("CREATE TABLE IF NOT EXISTS TAB_AJUSTES(CAMERA INTEGER)"),
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS TAB_SERVIDOR(CHAVE TEXT NOT NULL PRIMARY KEY, VALOR TEXT)"),
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS TAB_CONTAGEM(CHAVE TEXT NOT NULL PRIMARY KEY, VALOR TEXT)"),
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS TAB_FILA("
            "SEQ INTEGER PRIMARY KEY AUTOINCREMENT, ID_OPERACAO TEXT NOT NULL UNIQUE, "
            "USUARIO TEXT NOT NULL, MOMENTO INTEGER NOT NULL, TIPO TEXT NOT NULL, CODIGO INTEGER, "
            "CODBARRA TEXT, DESCRICAO TEXT, VALOR REAL, QTD_ATUAL REAL, MOVIMENTO TEXT, "
            "PRECO_ANTERIOR REAL, LOCAL TEXT, ID_ALVO TEXT, ESTADO TEXT NOT NULL DEFAULT "
            "'pendente', ERRO TEXT, TENTATIVAS INTEGER NOT NULL DEFAULT 0, PRECO_SERVIDOR REAL, "
            "ID_CONTAGEM INTEGER)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS TAB_USUARIOS(NOME TEXT NOT NULL PRIMARY KEY, "
                       "SAL BLOB NOT NULL, HASH BLOB NOT NULL, ITERACOES INTEGER NOT NULL, "
                       "NUMERICA INTEGER NOT NULL, ULTIMO_ACESSO INTEGER NOT NULL)"),
    };
    // No transaction is opened here: tables made before a failure stay unless the caller has one
    // open, and the next call passes over them.
    for (const QString& tabela : tabelas)
        executar(banco, tabela);

    // A banco.db of an earlier version: its queue gets the count column, NULL in the changes it
    // holds (sent without the count, as they always were).
    QSqlQuery colunas(banco);
    if (!colunas.exec(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('TAB_FILA') WHERE "
                                     "name = 'ID_CONTAGEM'")) ||
        !colunas.next())
        throw std::runtime_error(colunas.lastError().text().toStdString());
    const bool temColuna = colunas.value(0).toInt() > 0;
    // Ends the SELECT, so that no statement of this connection is still reading the schema when
    // ALTER TABLE changes it.
    colunas.finish();
    if (!temColuna)
        executar(banco, QStringLiteral("ALTER TABLE TAB_FILA ADD COLUMN ID_CONTAGEM INTEGER"));
}

} // namespace tallyra::collector
