#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tallyra::db {

class Connection;

// What a result column holds, as far as writing it out is concerned.
enum class ColumnKind {
    Integer,   // SMALLINT, INTEGER, BIGINT
    Bcd,       // NUMERIC / DECIMAL with a scale
    Float,     // FLOAT, DOUBLE PRECISION
    FixedText, // CHAR
    Text,      // VARCHAR
    Memo,      // BLOB SUB_TYPE TEXT
    Bytes,     // other BLOBs, OCTETS text
    Boolean,
    Date,
    Time,
    Timestamp,
    Other,
};

struct Column {
    std::string name; // as the result set reports it: the alias when there is one
    ColumnKind kind = ColumnKind::Other;
    int scale = 0;
};

// One column value of the current row. Which member is meaningful follows the column kind:
// integer for Integer; number for Bcd, Float and for dates and times (days since
// 1899-12-30, fraction = time of day); text for texts (UTF-8), Bytes (raw) and Other;
// boolean for Boolean.
struct Value {
    bool isNull = true;
    std::int64_t integer = 0;
    double number = 0;
    std::string text;
    bool boolean = false;
};

// A statement on a Connection: SQL kept as a list of lines, named parameters (":CODIGO"),
// automatic commit (each statement runs in a transaction of its own, committed when the
// statement finishes or, for a result set, when it is closed).
class Query final {
public:
    explicit Query(Connection& connection);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    // Statement text. Changing it closes the query; clearing it also forgets bound values.
    void clearSql();
    void addLine(std::string_view line);
    const std::vector<std::string>& sqlLines() const { return m_lines; }
    std::string sqlText() const;

    // Parameter values by name (case-insensitive, without the colon).
    void setText(std::string_view name, std::string_view value);
    void setInteger(std::string_view name, std::int64_t value);
    void setDouble(std::string_view name, double value);
    void setNull(std::string_view name);

    // Runs a statement that returns rows and positions before the first row. Does nothing
    // when already open. A query without a statement, or whose statement returns no rows
    // (an UPDATE), raises without running it.
    void open();
    // Runs a statement and commits it; any rows it would return are ignored.
    void execute();
    // Ends the result set and commits its transaction. Never raises.
    void close() noexcept;
    bool isOpen() const noexcept;

    // Moves to the next row; false when there is none.
    bool next();
    const std::vector<Column>& columns() const;
    const Value& value(std::size_t column) const;
    const Value& value(std::string_view columnName) const;
    // Number of rows an execute() changed.
    std::uint64_t rowsAffected() const noexcept { return m_rowsAffected; }

    struct ParamValue {
        enum class Kind { Null, Text, Integer, Double } kind = Kind::Null;
        std::string text;
        std::int64_t integer = 0;
        double number = 0;
    };

private:
    struct Impl;
    void bind(std::string_view name, ParamValue value);
    void run(bool wantRows);
    void fail(); // cleans up after an error, keeping the connection usable

    Connection& m_connection;
    std::vector<std::string> m_lines;
    std::vector<std::pair<std::string, ParamValue>> m_bindings; // upper-case names
    std::unique_ptr<Impl> m_impl;
    std::uint64_t m_rowsAffected = 0;
};

} // namespace tallyra::db
