#pragma once

#include <QSqlDatabase>
#include <QString>

namespace tallyra::collector {

// The count screen's settings in the app's local database (banco.db, table TAB_CONTAGEM, one
// row per setting, made with the others when the data module opened the file): the place being
// counted, chosen once and kept across entries and runs, and whether every read counts one unit. A
// setting that cannot be read reads as its default; one that cannot be written is simply not kept
// for the next run. UI thread (the database's).
class AjustesContagem final {
public:
    explicit AjustesContagem(QSqlDatabase database);

    QString local() const;
    void setLocal(const QString& local);

    bool somarUm() const;
    void setSomarUm(bool somarUm);

private:
    QString ler(const QString& chave) const;
    void gravar(const QString& chave, const QString& valor);

    QSqlDatabase m_database;
};

} // namespace tallyra::collector
