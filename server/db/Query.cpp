#include "server/db/Query.h"

#include "server/db/Connection.h"
#include "server/db/DbError.h"
#include "server/db/Transaction.h"
#include "server/text/CaseInsensitive.h"

#include <optional>

namespace tallyra::db {

namespace {

const std::vector<Column> kNoColumns;

} // namespace

// Declared in the order they must go: the cursor before the statement, the statement before
// its transaction ends.
struct Query::Open {
    Open(Connection& connection, Transaction* shared, Access access, const BoundSql& bound)
        : attachment(connection.attachment())
        , own(shared ? std::nullopt : std::optional<Transaction>(std::in_place, connection, access))
        , transaction(shared ? *shared : *own)
        , statement(attachment, transaction, bound)
        , output(statement.get()) {}

    ~Open() {
        cursor.finish([](auto* c, auto* status) { c->close(status); });
        // The statement is freed by its own destructor before the transaction rolls back
        // whatever end() did not commit.
    }

    Firebird::IAttachment* attachment;
    std::optional<Transaction> own; // the statement's own, unless it runs in the caller's
    Transaction& transaction;
    Statement statement;
    RowReader output;
    fb::Ref<Firebird::IResultSet> cursor;
};

Query::Query(Connection& connection)
    : m_connection(connection) {}

Query::Query(Connection& connection, Transaction& transaction)
    : m_connection(connection)
    , m_transaction(&transaction) {}

Query::~Query() {
    close();
}

void Query::clearSql() {
    close();
    m_lines.clear();
    m_params.clear();
}

void Query::addLine(std::string_view line) {
    close();
    m_lines.emplace_back(line);
}

std::string Query::sqlText() const {
    std::string text;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (i)
            text += '\n';
        text += m_lines[i];
    }
    return text;
}

bool Query::isOpen() const noexcept {
    return m_open && m_open->cursor;
}

// Runs a step against the database; an error drops what is running (rolled back) and tells
// the connection, which lets a lost attachment go so the next statement attaches again.
template <class F> auto Query::guarded(F&& step) -> decltype(step()) {
    try {
        return step();
    } catch (const DbError& e) {
        m_open.reset();
        m_connection.noteError(e);
        throw;
    }
}

void Query::open() {
    if (isOpen())
        return;
    run(true);
}

void Query::execute() {
    close();
    run(false);
}

void Query::run(bool wantRows) {
    const BoundSql bound = BoundSql::bind(sqlText(), m_params);
    guarded([&] {
        m_open = std::make_unique<Open>(m_connection, m_transaction, m_access, bound);
        Open& o = *m_open;
        if (wantRows && !o.statement.returnsRows())
            throw DbError("A instrução não retorna um conjunto de resultados");
        if (o.statement.returnsRows()) {
            o.cursor = o.statement.open(o.transaction, o.output);
            if (!wantRows)
                close();
            return;
        }
        o.statement.execute(o.transaction, o.output);
        if (o.own)
            o.own->commit();
        m_open.reset();
    });
}

void Query::close() noexcept {
    if (!m_open)
        return;
    // The result set ends before its transaction is committed.
    m_open->cursor.finish([](auto* c, auto* status) { c->close(status); });
    if (m_open->own)
        m_open->own->end();
    m_open.reset();
}

bool Query::next() {
    if (!isOpen())
        return false;
    return guarded([&] {
        Open& o = *m_open;
        fb::Status status;
        if (o.cursor->fetchNext(status.get(), o.output.buffer()) != Firebird::IStatus::RESULT_OK)
            return false;
        o.output.decode(o.attachment, o.transaction.get());
        return true;
    });
}

const std::vector<Column>& Query::columns() const {
    return m_open ? m_open->output.columns() : kNoColumns;
}

const Value& Query::value(std::size_t column) const {
    if (!m_open)
        throw DbError("A consulta não está aberta");
    return m_open->output.row().at(column);
}

const Value& Query::value(std::string_view columnName) const {
    const auto& cols = columns();
    for (std::size_t i = 0; i < cols.size(); ++i)
        if (tallyra::text::equalsIgnoreCase(cols[i].name, columnName))
            return value(i);
    throw DbError("Coluna não encontrada: " + std::string(columnName));
}

} // namespace tallyra::db
