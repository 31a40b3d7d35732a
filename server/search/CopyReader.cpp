#include "server/search/CopyReader.h"

#include "server/db/Connection.h"
#include "server/db/DbError.h"
#include "server/db/Query.h"
#include "server/search/DescriptionCopy.h"

namespace tallyra::search {

using tallyra::db::ColumnKind;
using tallyra::db::Query;

namespace {

std::string quotedName(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

void requireIntegerCode(const Query& qry) {
    if (qry.columns().empty() || qry.columns()[0].kind != ColumnKind::Integer)
        throw CopyNotPossible("CODIGO não é uma coluna de números inteiros");
}

std::vector<ProductText> readProducts(Query& qry) {
    qry.open();
    requireIntegerCode(qry);
    std::vector<ProductText> products;
    while (qry.next())
        if (!qry.value(1).isNull)
            products.push_back({qry.value(0).integer, qry.value(1).text});
    return products;
}

} // namespace

Folding readFolding(tallyra::db::Connection& connection) {
    Query qry(connection);
    qry.setReadOnly(true);
    qry.addLine("SELECT F.RDB$CHARACTER_SET_ID, COALESCE(RF.RDB$COLLATION_ID, "
                "F.RDB$COLLATION_ID, 0),");
    qry.addLine("TRIM(CS.RDB$CHARACTER_SET_NAME), TRIM(CO.RDB$COLLATION_NAME)");
    qry.addLine("FROM RDB$RELATION_FIELDS RF");
    qry.addLine("JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE");
    qry.addLine("LEFT JOIN RDB$CHARACTER_SETS CS ON CS.RDB$CHARACTER_SET_ID = "
                "F.RDB$CHARACTER_SET_ID");
    qry.addLine("LEFT JOIN RDB$COLLATIONS CO ON CO.RDB$CHARACTER_SET_ID = F.RDB$CHARACTER_SET_ID");
    qry.addLine("AND CO.RDB$COLLATION_ID = COALESCE(RF.RDB$COLLATION_ID, F.RDB$COLLATION_ID, 0)");
    qry.addLine("WHERE RF.RDB$RELATION_NAME = 'PRODUTO' AND RF.RDB$FIELD_NAME = 'DESCRICAO'");
    qry.open();
    // Not found: compare as loosely as any collation could.
    Folding loose{false, true, true};
    if (!qry.next())
        return loose;
    const std::int64_t charset = qry.value(0).integer;
    const std::int64_t collation = qry.value(1).integer;
    // NONE and OCTETS, and every character set's own default collation, compare bytes.
    if (charset <= 1 || collation == 0)
        return Folding{};
    if (qry.value(2).isNull || qry.value(3).isNull)
        return loose;
    const std::string type = "VARCHAR(1) CHARACTER SET " + quotedName(qry.value(2).text);
    const std::string collate = " COLLATE " + quotedName(qry.value(3).text);
    qry.close();
    try {
        Query probe(connection);
        probe.setReadOnly(true);
        auto text = [&](const char* literal) {
            return "CAST('" + std::string(literal) + "' AS " + type + ")" + collate;
        };
        probe.addLine("SELECT IIF(" + text("a") + " = " + text("A") + ", 1, 0), IIF(" + text("á") +
                      " = " + text("a") + ", 1, 0) FROM RDB$DATABASE");
        probe.open();
        probe.next();
        return Folding{false, probe.value(0).integer == 1, probe.value(1).integer == 1};
    } catch (const tallyra::db::DbError&) {
        return loose; // a character set without "á", say
    }
}

void readAllProducts(tallyra::db::Connection& connection, DescriptionCopy& copy,
                     const std::function<bool()>& keepGoing) {
    Query qry(connection);
    qry.setReadOnly(true);
    qry.addLine("SELECT CODIGO, DESCRICAO FROM PRODUTO ORDER BY DESCRICAO");
    qry.open();
    requireIntegerCode(qry);
    for (std::size_t row = 0; qry.next(); ++row) {
        if (row % 4096 == 0 && !keepGoing())
            return;
        if (!qry.value(1).isNull && !copy.append(qry.value(0).integer, qry.value(1).text))
            throw CopyNotPossible("há códigos de produto acima de 2147483647");
    }
    copy.finish();
}

std::vector<ProductText> readProductsAbove(tallyra::db::Connection& connection, std::int64_t code) {
    Query qry(connection);
    qry.setReadOnly(true);
    qry.addLine("SELECT CODIGO, DESCRICAO FROM PRODUTO WHERE CODIGO > :CODIGO");
    qry.setInteger("CODIGO", code);
    return readProducts(qry);
}

std::vector<ProductText> readProductsWrittenSince(tallyra::db::Connection& connection,
                                                  std::int64_t transaction) {
    Query qry(connection);
    qry.setReadOnly(true);
    qry.addLine("SELECT CODIGO, DESCRICAO FROM PRODUTO WHERE RDB$RECORD_VERSION >= :VERSAO");
    qry.setInteger("VERSAO", transaction);
    return readProducts(qry);
}

DatabaseIdentity readIdentity(tallyra::db::Connection& connection) {
    Query qry(connection);
    qry.setReadOnly(true);
    qry.addLine("SELECT MON$CREATION_DATE, MON$NEXT_TRANSACTION, MON$OLDEST_ACTIVE "
                "FROM MON$DATABASE");
    qry.open();
    DatabaseIdentity identity;
    if (qry.next()) {
        identity.created = qry.value(0).number;
        identity.nextTransaction = qry.value(1).integer;
        identity.oldestActive = qry.value(2).integer;
    }
    return identity;
}

} // namespace tallyra::search
