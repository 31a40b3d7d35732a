/*
 * Carries named values into a prepared Firebird statement. Parameters collects the values,
 * BoundSql::bind() turns the text into positional SQL with one value per named occurrence, and
 * Statement prepares that SQL and packs the values into an input message. The message is built
 * once, in the constructor, and both open() and execute() send it. Binding comes first because it
 * needs no attachment, while the constructor already talks to the database.
 */
#include "server/db/Statement.h"

#include "server/db/DbError.h"
#include "server/db/NamedParams.h"
#include "server/db/RowReader.h"
#include "server/db/Transaction.h"

#include <ibase.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace tallyra::db {

namespace {

constexpr unsigned kCharsetUtf8 = 4;
constexpr unsigned kDialect = 3;

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

// Normalises the name so that :codigo, codigo and CODIGO share one entry; setting it again
// replaces the earlier value.
void Parameters::set(std::string_view name, Value value) {
    std::string key = upper(name);
    if (!key.empty() && key.front() == ':')
        key.erase(0, 1);
    for (auto& [n, v] : m_values) {
        if (n == key) {
            v = std::move(value);
            return;
        }
    }
    m_values.emplace_back(std::move(key), std::move(value));
}

void Parameters::setText(std::string_view name, std::string_view value) {
    Value v;
    v.kind = Value::Kind::Text;
    v.text = value;
    set(name, std::move(v));
}

void Parameters::setInteger(std::string_view name, std::int64_t value) {
    Value v;
    v.kind = Value::Kind::Integer;
    v.integer = value;
    set(name, std::move(v));
}

void Parameters::setDouble(std::string_view name, double value) {
    Value v;
    v.kind = Value::Kind::Double;
    v.number = value;
    set(name, std::move(v));
}

// A default Value has kind Null, so the parameter counts as bound; bind() raises only for names
// with no entry at all.
void Parameters::setNull(std::string_view name) {
    set(name, Value{});
}

// Compares exactly, so the name must already be in upper case, as toPositional() delivers it. The
// pointer refers into the list and holds only until the values are next changed.
const Parameters::Value* Parameters::find(std::string_view upperName) const {
    for (const auto& [n, v] : m_values)
        if (n == upperName)
            return &v;
    return nullptr;
}

BoundSql BoundSql::bind(std::string_view sql, const Parameters& parameters) {
    PositionalSql positional = toPositional(sql);
    if (std::all_of(positional.sql.begin(), positional.sql.end(),
                    [](unsigned char c) { return std::isspace(c); }))
        throw DbError("A consulta não contém instrução SQL");
    BoundSql bound;
    bound.sql = std::move(positional.sql);
    // A name used twice yields two entries, each a copy of the same value, since each question
    // mark takes its own.
    for (const std::string& name : positional.names) {
        const Parameters::Value* value = parameters.find(name);
        if (!value)
            throw DbError("Parâmetro sem valor: " + name);
        bound.values.push_back(*value);
    }
    return bound;
}

Statement::Statement(Firebird::IAttachment* attachment, Transaction& transaction,
                     const BoundSql& bound) {
    using Kind = Parameters::Value::Kind;
    fb::Status status;
    m_handle.reset(attachment->prepare(status.get(), transaction.get(), 0, bound.sql.c_str(),
                                       kDialect, Firebird::IStatement::PREPARE_PREFETCH_METADATA));
    const unsigned type = m_handle->getType(status.get());
    // Anything that is not a select, an EXECUTE PROCEDURE with output among them, is left to
    // execute().
    m_returnsRows = type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd;

    fb::Ref<Firebird::IMessageMetadata> described(m_handle->getInputMetadata(status.get()));
    fb::Ref<Firebird::IMetadataBuilder> builder(described->getBuilder(status.get()));
    // Types and lengths are settled for all parameters first, because the offsets used in the
    // second loop depend on them.
    for (unsigned i = 0; i < bound.values.size(); ++i) {
        const Parameters::Value& v = bound.values[i];
        // A null keeps the type the engine described, there being no value to take one from.
        if (v.kind == Kind::Null)
            continue;
        const bool text = v.kind == Kind::Text;
        builder->setType(status.get(), i,
                         text                      ? SQL_VARYING
                         : v.kind == Kind::Integer ? SQL_INT64
                                                   : SQL_DOUBLE);
        builder->setSubType(status.get(), i, 0);
        builder->setScale(status.get(), i, 0);
        // Empty text still declares one byte of room; the length prefix written below says zero.
        builder->setLength(status.get(), i,
                           text ? static_cast<unsigned>(std::max<std::size_t>(1, v.text.size()))
                                : 8u);
        if (text)
            builder->setCharSet(status.get(), i, kCharsetUtf8);
    }
    m_input.reset(builder->getMetadata(status.get()));
    m_inputBuffer.assign(m_input->getMessageLength(status.get()), 0);
    for (unsigned i = 0; i < bound.values.size(); ++i) {
        const Parameters::Value& v = bound.values[i];
        unsigned char* p = m_inputBuffer.data() + m_input->getOffset(status.get(), i);
        // Firebird reads -1 as null and 0 as a value being present.
        const short nullFlag = v.kind == Kind::Null ? -1 : 0;
        std::memcpy(m_inputBuffer.data() + m_input->getNullOffset(status.get(), i), &nullFlag,
                    sizeof nullFlag);
        switch (v.kind) {
        case Kind::Text: {
            // The text 000015 is written as the two-byte length 6 followed by its six bytes,
            // without a terminator.
            const auto len = static_cast<unsigned short>(v.text.size());
            std::memcpy(p, &len, sizeof len);
            std::memcpy(p + 2, v.text.data(), v.text.size());
            break;
        }
        case Kind::Integer:
            std::memcpy(p, &v.integer, sizeof(ISC_INT64));
            break;
        case Kind::Double:
            std::memcpy(p, &v.number, sizeof(double));
            break;
        case Kind::Null:
            break;
        }
    }
}

Statement::~Statement() {
    m_handle.finish([](auto* s, auto* status) { s->free(status); });
}

fb::Ref<Firebird::IResultSet> Statement::open(Transaction& transaction, RowReader& output) {
    fb::Status status;
    // The reader's own metadata is passed so that rows arrive laid out as its slots expect.
    return fb::Ref<Firebird::IResultSet>(m_handle->openCursor(status.get(), transaction.get(),
                                                              m_input.get(), m_inputBuffer.data(),
                                                              output.metadata(), 0));
}

void Statement::execute(Transaction& transaction, RowReader& output) {
    fb::Status status;
    // Without output columns both pointers are null; otherwise the output row lands in the
    // reader's buffer, still undecoded.
    const bool hasOutput = !output.columns().empty();
    m_handle->execute(status.get(), transaction.get(), m_input.get(), m_inputBuffer.data(),
                      hasOutput ? output.metadata() : nullptr,
                      hasOutput ? output.buffer() : nullptr);
}

} // namespace tallyra::db
