#pragma once

#include "server/db/Firebird.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tallyra::db {

class RowReader;
class Transaction;

// Values bound by name to the ":NAME" parameters of a statement. Names compare without regard
// to case; a leading colon is ignored.
class Parameters final {
public:
    struct Value {
        enum class Kind { Null, Text, Integer, Double } kind = Kind::Null;
        std::string text;
        std::int64_t integer = 0;
        double number = 0;
    };

    void setText(std::string_view name, std::string_view value);
    void setInteger(std::string_view name, std::int64_t value);
    void setDouble(std::string_view name, double value);
    void setNull(std::string_view name);
    void clear() { m_values.clear(); }

    const Value* find(std::string_view upperName) const;

private:
    void set(std::string_view name, Value value);

    std::vector<std::pair<std::string, Value>> m_values; // upper-case names
};

// A statement's text with its parameters resolved to positions and values. Made before
// anything touches the database, so a statement that cannot run raises first.
struct BoundSql {
    std::string sql; // ":NAME" replaced by "?"
    std::vector<Parameters::Value> values;

    // Raises DbError for a text without a statement or a parameter without a value.
    static BoundSql bind(std::string_view sql, const Parameters& parameters);
};

// A statement prepared in a transaction, with its input message: each parameter travels in
// the type of the value bound to it and the database converts it to the column's type (the
// text "000015" compares equal to the integer 15).
class Statement final {
public:
    Statement(Firebird::IAttachment* attachment, Transaction& transaction, const BoundSql& bound);
    ~Statement(); // frees the statement; never raises
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool returnsRows() const { return m_returnsRows; }
    Firebird::IStatement* get() const { return m_handle.get(); }

    // Opens the result set of a statement that returns rows; rows are fetched into `output`.
    fb::Ref<Firebird::IResultSet> open(Transaction& transaction, RowReader& output);
    // Runs any other statement (its output, if any, goes to `output`).
    void execute(Transaction& transaction, RowReader& output);

private:
    fb::Ref<Firebird::IStatement> m_handle;
    fb::Ref<Firebird::IMessageMetadata> m_input;
    std::vector<unsigned char> m_inputBuffer;
    bool m_returnsRows = false;
};

} // namespace tallyra::db
