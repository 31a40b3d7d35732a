#pragma once

#include "server/db/Firebird.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tallyra::db {

// What a result column holds, as far as writing it out is concerned.
enum class ColumnKind {
    Integer,   // SMALLINT, INTEGER, BIGINT
    Bcd,       // NUMERIC / DECIMAL with a scale
    Float,     // FLOAT, DOUBLE PRECISION
    FixedText, // CHAR
    Text,      // VARCHAR, and kinds the engine hands over as text (below)
    Memo,      // BLOB SUB_TYPE TEXT
    Bytes,     // other BLOBs, OCTETS text
    Boolean,
    Date,
    Time,
    Timestamp,
    Other, // arrays: no value is read
};

struct Column {
    std::string name; // as the result set reports it: the alias when there is one
    ColumnKind kind = ColumnKind::Other;
    int scale = 0;
};

// One column value of the current row. Which member is meaningful follows the column kind:
// integer for Integer; number for Bcd, Float and for dates and times (days since
// 1899-12-30, fraction = time of day); text for texts (UTF-8) and Bytes (raw); boolean for
// Boolean.
struct Value {
    bool isNull = true;
    std::int64_t integer = 0;
    double number = 0;
    std::string text;
    bool boolean = false;
};

// The output message of a statement as this layer reads it. Kinds it has no decoder for
// (INT128, DECFLOAT, times with a time zone of newer servers) are asked for as UTF-8 text, so
// the engine converts them and they arrive in their text form.
fb::Ref<Firebird::IMessageMetadata> readableOutput(Firebird::IMessageMetadata* described);

// Decodes the rows of one statement: column descriptions, the fetch buffer and the values of
// the row last fetched into it.
class RowReader final {
public:
    explicit RowReader(Firebird::IStatement* statement); // raises DbError
    RowReader(RowReader&&) noexcept = default;
    RowReader& operator=(RowReader&&) noexcept = default;

    Firebird::IMessageMetadata* metadata() const { return m_metadata.get(); }
    unsigned char* buffer() { return m_buffer.data(); }
    const std::vector<Column>& columns() const { return m_columns; }
    const std::vector<Value>& row() const { return m_row; }

    // Decodes the buffer into row(); blobs are read through the attachment in the statement's
    // transaction.
    void decode(Firebird::IAttachment* attachment, Firebird::ITransaction* transaction);

private:
    struct Slot {
        unsigned type, length, charset, offset, nullOffset;
        int scale, subType;
    };

    fb::Ref<Firebird::IMessageMetadata> m_metadata;
    std::vector<Slot> m_slots;
    std::vector<Column> m_columns;
    std::vector<unsigned char> m_buffer;
    std::vector<Value> m_row;
};

} // namespace tallyra::db
