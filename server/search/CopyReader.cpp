/*
 * Reads product codes and descriptions for a description copy, either whole into the copy or as
 * lists of the products above a code or written since a transaction. Each product read first
 * checks that the code column holds integers, and leaves out products whose description is null.
 * The database's identity is read separately and carries transaction numbers of the kind the
 * "written since" read takes.
 */
#include "server/search/CopyReader.h"

#include "server/db/Connection.h"
#include "server/db/Query.h"
#include "server/search/DescriptionCopy.h"

namespace tallyra::search {

using tallyra::db::ColumnKind;
using tallyra::db::Query;

namespace {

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

void readAllProducts(tallyra::db::Connection& connection, DescriptionCopy& copy,
                     const std::function<bool()>& keepGoing) {
    Query qry(connection);
    qry.setReadOnly(true);
    qry.addLine("SELECT CODIGO, DESCRICAO FROM PRODUTO ORDER BY DESCRICAO");
    qry.open();
    requireIntegerCode(qry);
    for (std::size_t row = 0; qry.next(); ++row) {
        // Asked at rows 0, 4096, 8192 and so on, so a stop takes effect within 4096 rows; the copy
        // is then left without finish().
        if (row % 4096 == 0 && !keepGoing())
            return;
        // The null test comes first, so a product without a description never fails the copy,
        // whatever its code.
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
    // The record version is the number of the transaction that wrote the row; ">=" includes that
    // transaction's own rows.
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
    // Without a row the identity keeps its default values.
    if (qry.next()) {
        identity.created = qry.value(0).number;
        identity.nextTransaction = qry.value(1).integer;
        identity.oldestActive = qry.value(2).integer;
    }
    return identity;
}

} // namespace tallyra::search
