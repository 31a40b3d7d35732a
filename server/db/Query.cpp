#include "server/db/Query.h"

#include "server/db/Connection.h"
#include "server/db/DbError.h"
#include "server/db/Firebird.h"
#include "server/db/NamedParams.h"
#include "server/db/TextCodec.h"

#include <ibase.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace tallyra::db {

using fb::Ref;
using fb::Status;

namespace {

constexpr unsigned kCharsetNone = 0;
constexpr unsigned kCharsetOctets = 1;
constexpr unsigned kCharsetUnicodeFss = 3;
constexpr unsigned kCharsetUtf8 = 4;
constexpr unsigned kDialect = 3;
// ISC_DATE counts days from 1858-11-17; the serialised form counts them from 1899-12-30.
constexpr int kDaysFrom1858To1899 = 15018;
constexpr double kTimeUnitsPerDay = 86400.0 * ISC_TIME_SECONDS_PRECISION;

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

ColumnKind kindOf(unsigned type, int scale, int subType, unsigned charset) {
    switch (type) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
        return scale < 0 ? ColumnKind::Bcd : ColumnKind::Integer;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return ColumnKind::Float;
    case SQL_TEXT:
        return charset == kCharsetOctets ? ColumnKind::Bytes : ColumnKind::FixedText;
    case SQL_VARYING:
        return charset == kCharsetOctets ? ColumnKind::Bytes : ColumnKind::Text;
    case SQL_BLOB:
        return subType == 1 ? ColumnKind::Memo : ColumnKind::Bytes;
    case SQL_BOOLEAN:
        return ColumnKind::Boolean;
    case SQL_TYPE_DATE:
        return ColumnKind::Date;
    case SQL_TYPE_TIME:
        return ColumnKind::Time;
    case SQL_TIMESTAMP:
        return ColumnKind::Timestamp;
    default:
        return ColumnKind::Other;
    }
}

std::string decodeText(std::string_view bytes, unsigned charset) {
    return charset == kCharsetNone ? textFromUnknownCharset(bytes) : std::string(bytes);
}

// CHAR columns come back padded to their byte length (four bytes a character in UTF-8);
// keep the padding up to the declared number of characters, as a single-byte reader sees it.
std::string trimFixedPadding(std::string text, unsigned byteLength, unsigned charset) {
    const unsigned bytesPerChar =
        charset == kCharsetUtf8 ? 4 : (charset == kCharsetUnicodeFss ? 3 : 1);
    if (bytesPerChar == 1)
        return text;
    const std::size_t declared = byteLength / bytesPerChar;
    std::size_t chars = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++chars;
    while (chars > declared && !text.empty() && text.back() == ' ') {
        text.pop_back();
        --chars;
    }
    return text;
}

template <class T> T readAt(const unsigned char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace

struct Query::Impl {
    Firebird::IAttachment* attachment = nullptr;
    Ref<Firebird::ITransaction> transaction;
    Ref<Firebird::IStatement> statement;
    Ref<Firebird::IResultSet> cursor;
    Ref<Firebird::IMessageMetadata> outMeta;
    std::vector<unsigned char> outBuffer;

    struct Slot {
        unsigned type, length, charset, offset, nullOffset;
        int scale, subType;
    };
    std::vector<Slot> slots;
    std::vector<Column> columns;
    std::vector<Value> row;

    void describeOutput(Status& status);
    void readRow(Status& status);
    std::string readBlob(Status& status, const ISC_QUAD& id);
    void commit() noexcept;
    void rollback() noexcept;
    void release() noexcept;
};

void Query::Impl::describeOutput(Status& status) {
    outMeta.reset(statement->getOutputMetadata(status.get()));
    status.check();
    const unsigned count = outMeta->getCount(status.get());
    status.check();
    slots.clear();
    columns.clear();
    for (unsigned i = 0; i < count; ++i) {
        Slot s{};
        s.type = outMeta->getType(status.get(), i) & ~1u;
        s.length = outMeta->getLength(status.get(), i);
        s.charset = outMeta->getCharSet(status.get(), i);
        s.offset = outMeta->getOffset(status.get(), i);
        s.nullOffset = outMeta->getNullOffset(status.get(), i);
        s.scale = outMeta->getScale(status.get(), i);
        s.subType = outMeta->getSubType(status.get(), i);
        std::string name = outMeta->getAlias(status.get(), i);
        if (name.empty())
            name = outMeta->getField(status.get(), i);
        status.check();
        slots.push_back(s);
        columns.push_back({name, kindOf(s.type, s.scale, s.subType, s.charset), s.scale});
    }
    outBuffer.assign(outMeta->getMessageLength(status.get()), 0);
    status.check();
    row.assign(count, Value{});
}

std::string Query::Impl::readBlob(Status& status, const ISC_QUAD& id) {
    ISC_QUAD blobId = id;
    Ref<Firebird::IBlob> blob(
        attachment->openBlob(status.get(), transaction.get(), &blobId, 0, nullptr));
    status.check();
    std::string data;
    char buffer[16384];
    for (;;) {
        unsigned got = 0;
        const int rc = blob->getSegment(status.get(), sizeof buffer, buffer, &got);
        status.check();
        if (rc == Firebird::IStatus::RESULT_NO_DATA)
            break;
        data.append(buffer, got);
    }
    blob->close(status.get());
    status.check();
    blob.detach();
    return data;
}

void Query::Impl::readRow(Status& status) {
    const unsigned char* base = outBuffer.data();
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const Slot& s = slots[i];
        const Column& c = columns[i];
        Value v;
        v.isNull = readAt<short>(base + s.nullOffset) != 0;
        if (!v.isNull) {
            const unsigned char* p = base + s.offset;
            switch (s.type) {
            case SQL_SHORT:
                v.integer = readAt<ISC_SHORT>(p);
                break;
            case SQL_LONG:
                v.integer = readAt<ISC_LONG>(p);
                break;
            case SQL_INT64:
                v.integer = readAt<ISC_INT64>(p);
                break;
            case SQL_FLOAT:
                v.number = readAt<float>(p);
                break;
            case SQL_DOUBLE:
            case SQL_D_FLOAT:
                v.number = readAt<double>(p);
                break;
            case SQL_TEXT: {
                std::string_view raw(reinterpret_cast<const char*>(p), s.length);
                v.text = c.kind == ColumnKind::Bytes
                             ? std::string(raw)
                             : trimFixedPadding(decodeText(raw, s.charset), s.length, s.charset);
                break;
            }
            case SQL_VARYING: {
                const auto len = readAt<unsigned short>(p);
                std::string_view raw(reinterpret_cast<const char*>(p + 2), len);
                v.text =
                    c.kind == ColumnKind::Bytes ? std::string(raw) : decodeText(raw, s.charset);
                break;
            }
            case SQL_BLOB: {
                std::string data = readBlob(status, readAt<ISC_QUAD>(p));
                v.text = c.kind == ColumnKind::Memo ? decodeText(data, s.charset) : data;
                break;
            }
            case SQL_BOOLEAN:
                v.boolean = *p != 0;
                break;
            case SQL_TYPE_DATE:
                v.number = readAt<ISC_DATE>(p) - kDaysFrom1858To1899;
                break;
            case SQL_TYPE_TIME:
                v.number = readAt<ISC_TIME>(p) / kTimeUnitsPerDay;
                break;
            case SQL_TIMESTAMP: {
                const auto ts = readAt<ISC_TIMESTAMP>(p);
                v.number = (ts.timestamp_date - kDaysFrom1858To1899) +
                           ts.timestamp_time / kTimeUnitsPerDay;
                break;
            }
            default:
                v.text = std::string("(") + std::to_string(s.type) + ")";
                break;
            }
            if (c.kind == ColumnKind::Bcd) {
                double scaled = static_cast<double>(v.integer);
                for (int k = 0; k < -s.scale; ++k)
                    scaled /= 10.0;
                v.number = scaled;
            }
        }
        row[i] = std::move(v);
    }
}

void Query::Impl::commit() noexcept {
    if (!transaction)
        return;
    Status status;
    transaction->commit(status.get());
    if (status.get()->getState() & Firebird::IStatus::STATE_ERRORS)
        rollback();
    else
        transaction.detach();
}

void Query::Impl::rollback() noexcept {
    if (!transaction)
        return;
    Status status;
    transaction->rollback(status.get());
    if (status.get()->getState() & Firebird::IStatus::STATE_ERRORS)
        transaction.reset();
    else
        transaction.detach();
}

void Query::Impl::release() noexcept {
    Status status;
    if (cursor) {
        cursor->close(status.get());
        if (status.get()->getState() & Firebird::IStatus::STATE_ERRORS)
            cursor.reset();
        else
            cursor.detach();
        status.clear();
    }
    if (statement) {
        statement->free(status.get());
        if (status.get()->getState() & Firebird::IStatus::STATE_ERRORS)
            statement.reset();
        else
            statement.detach();
        status.clear();
    }
    outMeta.reset();
}

Query::Query(Connection& connection)
    : m_connection(connection)
    , m_impl(std::make_unique<Impl>()) {}

Query::~Query() {
    close();
}

void Query::clearSql() {
    close();
    m_lines.clear();
    m_bindings.clear();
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

void Query::bind(std::string_view name, ParamValue value) {
    std::string key = upper(name);
    if (!key.empty() && key.front() == ':')
        key.erase(0, 1);
    for (auto& [n, v] : m_bindings) {
        if (n == key) {
            v = std::move(value);
            return;
        }
    }
    m_bindings.emplace_back(std::move(key), std::move(value));
}

void Query::setText(std::string_view name, std::string_view value) {
    ParamValue v;
    v.kind = ParamValue::Kind::Text;
    v.text = value;
    bind(name, std::move(v));
}

void Query::setInteger(std::string_view name, std::int64_t value) {
    ParamValue v;
    v.kind = ParamValue::Kind::Integer;
    v.integer = value;
    bind(name, std::move(v));
}

void Query::setDouble(std::string_view name, double value) {
    ParamValue v;
    v.kind = ParamValue::Kind::Double;
    v.number = value;
    bind(name, std::move(v));
}

void Query::setNull(std::string_view name) {
    bind(name, ParamValue{});
}

bool Query::isOpen() const noexcept {
    return static_cast<bool>(m_impl->cursor);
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
    const PositionalSql positional = toPositional(sqlText());
    if (std::all_of(positional.sql.begin(), positional.sql.end(),
                    [](unsigned char c) { return std::isspace(c); }))
        throw DbError("A consulta não contém instrução SQL");

    // Parameter values are checked before anything touches the database.
    std::vector<const ParamValue*> values;
    for (const std::string& name : positional.names) {
        auto it = std::find_if(m_bindings.begin(), m_bindings.end(),
                               [&](const auto& b) { return b.first == name; });
        if (it == m_bindings.end())
            throw DbError("Parâmetro sem valor: " + name);
        values.push_back(&it->second);
    }

    Impl& d = *m_impl;
    m_rowsAffected = 0;
    try {
        Status status;
        d.attachment = m_connection.attachment();
        d.transaction.reset(m_connection.startTransaction());
        d.statement.reset(d.attachment->prepare(status.get(), d.transaction.get(), 0,
                                                positional.sql.c_str(), kDialect,
                                                Firebird::IStatement::PREPARE_PREFETCH_METADATA));
        status.check();
        const unsigned type = d.statement->getType(status.get());
        status.check();
        const bool returnsRows =
            type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd;
        if (wantRows && !returnsRows)
            throw DbError("A instrução não retorna um conjunto de resultados");

        // Input message: each parameter travels in the type of the value bound to it and the
        // database converts it to the column's type (text "000015" compares equal to 15).
        Ref<Firebird::IMessageMetadata> inMeta(d.statement->getInputMetadata(status.get()));
        status.check();
        Ref<Firebird::IMetadataBuilder> builder(inMeta->getBuilder(status.get()));
        status.check();
        for (unsigned i = 0; i < values.size(); ++i) {
            const ParamValue& v = *values[i];
            switch (v.kind) {
            case ParamValue::Kind::Text:
                builder->setType(status.get(), i, SQL_VARYING);
                builder->setSubType(status.get(), i, 0);
                builder->setScale(status.get(), i, 0);
                builder->setLength(status.get(), i,
                                   static_cast<unsigned>(std::max<std::size_t>(1, v.text.size())));
                builder->setCharSet(status.get(), i, kCharsetUtf8);
                break;
            case ParamValue::Kind::Integer:
                builder->setType(status.get(), i, SQL_INT64);
                builder->setSubType(status.get(), i, 0);
                builder->setScale(status.get(), i, 0);
                builder->setLength(status.get(), i, sizeof(ISC_INT64));
                break;
            case ParamValue::Kind::Double:
                builder->setType(status.get(), i, SQL_DOUBLE);
                builder->setSubType(status.get(), i, 0);
                builder->setScale(status.get(), i, 0);
                builder->setLength(status.get(), i, sizeof(double));
                break;
            case ParamValue::Kind::Null:
                break;
            }
            status.check();
        }
        Ref<Firebird::IMessageMetadata> inMsg(builder->getMetadata(status.get()));
        status.check();
        std::vector<unsigned char> inBuffer(inMsg->getMessageLength(status.get()), 0);
        status.check();
        for (unsigned i = 0; i < values.size(); ++i) {
            const ParamValue& v = *values[i];
            unsigned char* p = inBuffer.data() + inMsg->getOffset(status.get(), i);
            short* nullFlag =
                reinterpret_cast<short*>(inBuffer.data() + inMsg->getNullOffset(status.get(), i));
            status.check();
            *nullFlag = v.kind == ParamValue::Kind::Null ? -1 : 0;
            switch (v.kind) {
            case ParamValue::Kind::Text: {
                const auto len = static_cast<unsigned short>(v.text.size());
                std::memcpy(p, &len, sizeof len);
                std::memcpy(p + 2, v.text.data(), v.text.size());
                break;
            }
            case ParamValue::Kind::Integer:
                std::memcpy(p, &v.integer, sizeof(ISC_INT64));
                break;
            case ParamValue::Kind::Double:
                std::memcpy(p, &v.number, sizeof(double));
                break;
            case ParamValue::Kind::Null:
                break;
            }
        }

        d.describeOutput(status);
        if (returnsRows) {
            d.cursor.reset(d.statement->openCursor(status.get(), d.transaction.get(), inMsg.get(),
                                                   inBuffer.data(), d.outMeta.get(), 0));
            status.check();
            if (!wantRows)
                close();
        } else {
            const bool hasOutput = !d.columns.empty();
            d.statement->execute(status.get(), d.transaction.get(), inMsg.get(), inBuffer.data(),
                                 hasOutput ? d.outMeta.get() : nullptr,
                                 hasOutput ? d.outBuffer.data() : nullptr);
            status.check();
            m_rowsAffected = d.statement->getAffectedRecords(status.get());
            status.check();
            d.release();
            d.transaction->commit(status.get());
            status.check();
            d.transaction.detach();
        }
    } catch (const DbError& e) {
        fail();
        m_connection.noteError(e);
        throw;
    }
}

void Query::fail() {
    m_impl->release();
    m_impl->rollback();
    m_impl->columns.clear();
    m_impl->row.clear();
}

void Query::close() noexcept {
    Impl& d = *m_impl;
    if (!d.cursor && !d.statement && !d.transaction)
        return;
    d.release();
    d.commit();
}

bool Query::next() {
    Impl& d = *m_impl;
    if (!d.cursor)
        return false;
    try {
        Status status;
        const int rc = d.cursor->fetchNext(status.get(), d.outBuffer.data());
        status.check();
        if (rc != Firebird::IStatus::RESULT_OK)
            return false;
        d.readRow(status);
        return true;
    } catch (const DbError& e) {
        fail();
        m_connection.noteError(e);
        throw;
    }
}

const std::vector<Column>& Query::columns() const {
    return m_impl->columns;
}

const Value& Query::value(std::size_t column) const {
    return m_impl->row.at(column);
}

const Value& Query::value(std::string_view columnName) const {
    const std::string wanted = upper(columnName);
    for (std::size_t i = 0; i < m_impl->columns.size(); ++i)
        if (upper(m_impl->columns[i].name) == wanted)
            return m_impl->row.at(i);
    throw DbError("Coluna não encontrada: " + std::string(columnName));
}

} // namespace tallyra::db
