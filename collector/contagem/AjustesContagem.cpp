/*
 * Keeps the count screen's settings as text rows of TAB_CONTAGEM. ler and gravar hold the SQL, and
 * the public getters and setters go through them with a fixed key each.
 */
#include "collector/contagem/AjustesContagem.h"

#include <QSqlQuery>
#include <QVariant>

namespace tallyra::collector {

namespace {

const QString kLocal = QStringLiteral("LOCAL");
const QString kSomarUm = QStringLiteral("SOMAR_UM");

} // namespace

AjustesContagem::AjustesContagem(QSqlDatabase database)
    : m_database(std::move(database)) {}

QString AjustesContagem::local() const {
    return ler(kLocal);
}

void AjustesContagem::setLocal(const QString& local) {
    gravar(kLocal, local);
}

bool AjustesContagem::somarUm() const {
    // Any value other than "1", including the null string of a missing row, reads as false, so the
    // option starts switched off.
    return ler(kSomarUm) == u"1";
}

void AjustesContagem::setSomarUm(bool somarUm) {
    gravar(kSomarUm, somarUm ? QStringLiteral("1") : QStringLiteral("0"));
}

QString AjustesContagem::ler(const QString& chave) const {
    QSqlQuery query(m_database);
    query.prepare(QStringLiteral("SELECT VALOR FROM TAB_CONTAGEM WHERE CHAVE = :CHAVE"));
    query.bindValue(QStringLiteral(":CHAVE"), chave);
    if (query.exec() && query.next())
        return query.value(0).toString();
    // A failed query and an absent row both end here, so callers cannot tell them apart.
    return QString();
}

void AjustesContagem::gravar(const QString& chave, const QString& valor) {
    QSqlQuery query(m_database);
    // The replacing works through a unique key on CHAVE; without one, SQLite would add a row at
    // each write.
    query.prepare(
        QStringLiteral("INSERT OR REPLACE INTO TAB_CONTAGEM(CHAVE, VALOR) VALUES(:CHAVE, :VALOR)"));
    query.bindValue(QStringLiteral(":CHAVE"), chave);
    query.bindValue(QStringLiteral(":VALOR"), valor);
    query.exec();
}

} // namespace tallyra::collector
