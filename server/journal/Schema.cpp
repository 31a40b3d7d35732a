#include "server/journal/Schema.h"

#include "server/db/Query.h"

namespace tallyra::events::schema {
namespace {

bool anyRow(tallyra::db::Query& q) {
    q.open();
    q.next();
    return q.value(0).integer > 0;
}

} // namespace

bool tableExists(tallyra::db::Connection& connection, const char* table) {
    tallyra::db::Query q(connection);
    q.setReadOnly(true);
    q.addLine("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = :NOME");
    q.setText("NOME", table);
    return anyRow(q);
}

bool columnExists(tallyra::db::Connection& connection, const char* table, const char* column) {
    tallyra::db::Query q(connection);
    q.setReadOnly(true);
    q.addLine("SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = :TABELA AND "
              "RDB$FIELD_NAME = :COLUNA");
    q.setText("TABELA", table);
    q.setText("COLUNA", column);
    return anyRow(q);
}

bool indexExists(tallyra::db::Connection& connection, const char* index) {
    tallyra::db::Query q(connection);
    q.setReadOnly(true);
    q.addLine("SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$INDEX_NAME = :NOME");
    q.setText("NOME", index);
    return anyRow(q);
}

} // namespace tallyra::events::schema
