#include "server/search/DescriptionMatch.h"

#include "server/db/Connection.h"
#include "server/db/Query.h"

#include <algorithm>

namespace tallyra::search {

namespace {

// Firebird's field types of text held in the row.
constexpr std::int64_t kChar = 14;
constexpr std::int64_t kVarchar = 37;
// Its character sets that hold bytes rather than letters, and UTF8.
constexpr std::int64_t kNone = 0;
constexpr std::int64_t kOctets = 1;
constexpr std::int64_t kUtf8 = 4;
// The longest VARCHAR of UTF8 (32,765 bytes, four a character).
constexpr int kMostUtf8Characters = 8191;

} // namespace

DescriptionMatch::DescriptionMatch(Column column, int characters)
    : m_column(column)
    , m_characters(std::clamp(characters, 1, kMostUtf8Characters)) {}

DescriptionMatch DescriptionMatch::read(tallyra::db::Connection& connection) {
    tallyra::db::Query qry(connection);
    qry.setReadOnly(true);
    qry.addLine("SELECT F.RDB$FIELD_TYPE, COALESCE(F.RDB$CHARACTER_SET_ID, 0),");
    qry.addLine("COALESCE(F.RDB$CHARACTER_LENGTH, F.RDB$FIELD_LENGTH)");
    qry.addLine("FROM RDB$RELATION_FIELDS RF");
    qry.addLine("JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE");
    qry.addLine("WHERE RF.RDB$RELATION_NAME = 'PRODUTO' AND RF.RDB$FIELD_NAME = 'DESCRICAO'");
    qry.open();
    // No such column: the statement fails on its own, as it always did.
    if (!qry.next())
        return {Column::Bytes, 1};
    const std::int64_t type = qry.value(0).integer;
    const std::int64_t charset = qry.value(1).integer;
    const auto characters =
        static_cast<int>(std::min<std::int64_t>(qry.value(2).integer, kMostUtf8Characters));
    if ((type != kChar && type != kVarchar) || charset == kNone || charset == kOctets)
        return {Column::Bytes, characters};
    return {charset == kUtf8 ? Column::Utf8 : Column::Other, characters};
}

std::string DescriptionMatch::condition() const {
    switch (m_column) {
    case Column::Bytes:
        return "AND P.DESCRICAO LIKE :TERMO_BUSCA";
    case Column::Utf8:
        return "AND P.DESCRICAO COLLATE UNICODE_CI_AI LIKE :TERMO_BUSCA";
    case Column::Other:
        break;
    }
    // A CHAR keeps its padding through the cast, so LIKE sees the same text as before.
    return "AND CAST(P.DESCRICAO AS VARCHAR(" + std::to_string(m_characters) +
           ") CHARACTER SET UTF8) COLLATE UNICODE_CI_AI LIKE :TERMO_BUSCA";
}

Folding DescriptionMatch::folding() const {
    if (m_column == Column::Bytes)
        return Folding{};
    return Folding{false, true, true};
}

} // namespace tallyra::search
