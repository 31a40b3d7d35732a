#include "server/json/RowsJson.h"

#include "server/db/Query.h"
#include "server/json/JsonText.h"
#include "server/text/Base64.h"

#include <cmath>
#include <cstdint>

namespace tallyra::json {

using tallyra::db::ColumnKind;
using tallyra::text::encodeBase64;

namespace {

void appendValue(std::string& out, const tallyra::db::Column& column,
                 const tallyra::db::Value& value) {
    if (value.isNull) {
        out += "null";
        return;
    }
    switch (column.kind) {
    case ColumnKind::Integer:
        out += std::to_string(value.integer);
        break;
    case ColumnKind::Bcd:
    case ColumnKind::Float:
        out += formatNumber(value.number);
        break;
    case ColumnKind::FixedText:
    case ColumnKind::Text:
    case ColumnKind::Memo:
        out += '"';
        appendEscaped(out, value.text);
        out += '"';
        break;
    case ColumnKind::Boolean:
        out += value.boolean ? "true" : "false";
        break;
    case ColumnKind::Date:
    case ColumnKind::Time:
    case ColumnKind::Timestamp:
        out += '"';
        out += std::to_string(static_cast<std::int64_t>(std::llround(value.number * 86400.0)));
        out += '"';
        break;
    case ColumnKind::Bytes:
        out += '"';
        out += encodeBase64(value.text);
        out += '"';
        break;
    case ColumnKind::Other: // arrays have no value to write
        out += "null";
        break;
    }
}

} // namespace

std::string serializeRows(const tallyra::db::ResultRows& result) {
    const auto& columns = result.columns;
    std::string out = "[";
    bool firstRow = true;
    for (const std::vector<tallyra::db::Value>& row : result.rows) {
        if (!firstRow)
            out += ", ";
        firstRow = false;
        out += '{';
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (i)
                out += ", ";
            out += '"';
            out += columns[i].name;
            out += "\": ";
            appendValue(out, columns[i], row[i]);
        }
        out += '}';
    }
    out += ']';
    return out;
}

std::string serializeQuery(tallyra::db::Query& query) {
    return serializeRows(tallyra::db::readRows(query));
}

} // namespace tallyra::json
