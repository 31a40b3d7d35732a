#pragma once

#include "server/db/Connection.h"
#include "server/db/RowReader.h"
#include "server/db/Statement.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tallyra::db {

class Connection;
class Transaction;

// A statement on a Connection: SQL kept as a list of lines, named parameters (":CODIGO"),
// automatic commit (each statement runs in a transaction of its own, committed when the
// statement finishes or, for a result set, when it is closed) unless the query is given a
// transaction: its statements then run in it and the owner of the transaction commits.
class Query final {
public:
    explicit Query(Connection& connection);
    Query(Connection& connection, Transaction& transaction);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    // Statement text. Changing it closes the query; clearing it also forgets bound values.
    void clearSql();
    void addLine(std::string_view line);
    std::string sqlText() const;

    // Parameter values by name (case-insensitive, without the colon).
    void setText(std::string_view name, std::string_view value) { m_params.setText(name, value); }
    void setInteger(std::string_view name, std::int64_t value) { m_params.setInteger(name, value); }
    void setDouble(std::string_view name, double value) { m_params.setDouble(name, value); }
    void setNull(std::string_view name) { m_params.setNull(name); }

    // A query that only reads runs in a read-only transaction of its own, which ends without
    // writing to the database (a write statement in it is refused). Kept until changed; has no
    // effect on a query given a transaction.
    void setReadOnly(bool readOnly) { m_access = readOnly ? Access::ReadOnly : Access::ReadWrite; }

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

private:
    struct Open; // the transaction, statement, output and cursor of a running statement
    void run(bool wantRows);
    template <class F> auto guarded(F&& step) -> decltype(step());

    Connection& m_connection;
    Transaction* m_transaction = nullptr;
    Access m_access = Access::ReadWrite;
    std::vector<std::string> m_lines;
    Parameters m_params;
    std::unique_ptr<Open> m_open;
};

} // namespace tallyra::db
