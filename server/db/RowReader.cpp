/*
 * Turns the raw output message of a Firebird statement into values. The constructor has types
 * without a decoder redefined as text, records where each column sits in the message and what kind
 * it is, and sizes one buffer and one row that later fetches reuse. After a fetch has filled the
 * buffer, decode() walks the recorded slots and overwrites the row, so a value that must outlive
 * the next call has to be copied. Slots, columns and row share the same index.
 */
#include "server/db/RowReader.h"

#include "server/db/TextCodec.h"

#include <ibase.h>

#include <cstring>

namespace tallyra::db {

namespace {

constexpr unsigned kCharsetNone = 0;
constexpr unsigned kCharsetOctets = 1;
constexpr unsigned kCharsetUnicodeFss = 3;
constexpr unsigned kCharsetUtf8 = 4;
// Room for the text form of any kind the engine converts for us: a DECFLOAT(34) or INT128
// needs about 45 characters, a timestamp with a named time zone about 60.
constexpr unsigned kConvertedTextBytes = 128 * 4;
// ISC_DATE counts days from 1858-11-17; the serialised form counts them from 1899-12-30.
constexpr int kDaysFrom1858To1899 = 15018;
// ISC_TIME counts ten-thousandths of a second, so a day is 864,000,000 units; being a double, it
// keeps the divisions below from truncating to whole days.
constexpr double kTimeUnitsPerDay = 86400.0 * ISC_TIME_SECONDS_PRECISION;

// Types listed here keep their own binary form; readableOutput() has the rest converted to text. A
// type added here also needs a case in kindOf() and in decode(), or its column falls to Other and
// reads as null.
bool hasDecoder(unsigned type) {
    switch (type) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
    case SQL_TEXT:
    case SQL_VARYING:
    case SQL_BLOB:
    case SQL_BOOLEAN:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TIMESTAMP:
    case SQL_ARRAY: // no text form; read as no value
        return true;
    default:
        return false;
    }
}

ColumnKind kindOf(unsigned type, int scale, int subType, unsigned charset) {
    switch (type) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
        // A negative scale marks a decimal stored as an integer: NUMERIC(9,2) has scale -2.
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

// Only charset NONE leaves the encoding open; text in other charsets passes through unchanged.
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
    // A CHAR(5) in UTF-8 has byteLength 20, so declared is 5; ABC arrives with 17 spaces and
    // leaves with two.
    const std::size_t declared = byteLength / bytesPerChar;
    std::size_t chars = 0;
    // Counts characters by skipping UTF-8 continuation bytes, whose top two bits are 10.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++chars;
    while (chars > declared && !text.empty() && text.back() == ' ') {
        text.pop_back();
        --chars;
    }
    return text;
}

// Copying with memcpy reads a T out of the byte buffer without relying on its alignment.
template <class T> T readAt(const unsigned char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::string readBlob(Firebird::IAttachment* attachment, Firebird::ITransaction* transaction,
                     ISC_QUAD id) {
    fb::Status status;
    fb::Ref<Firebird::IBlob> blob(attachment->openBlob(status.get(), transaction, &id, 0, nullptr));
    std::string data;
    char buffer[16384];
    for (;;) {
        unsigned got = 0;
        // A segment longer than the buffer comes in several pieces; each is appended and the loop
        // goes on until the blob reports no more data.
        if (blob->getSegment(status.get(), sizeof buffer, buffer, &got) ==
            Firebird::IStatus::RESULT_NO_DATA)
            break;
        data.append(buffer, got);
    }
    blob->close(status.get());
    // A successful close() has already released the interface, so the Ref must let go of it
    // without releasing it again.
    blob.detach();
    return data;
}

} // namespace

fb::Ref<Firebird::IMessageMetadata> readableOutput(Firebird::IMessageMetadata* described) {
    fb::Status status;
    // The Ref takes over one reference while the caller keeps its own, hence the extra addRef().
    described->addRef();
    fb::Ref<Firebird::IMessageMetadata> metadata(described);
    const unsigned count = metadata->getCount(status.get());
    fb::Ref<Firebird::IMetadataBuilder> builder;
    for (unsigned i = 0; i < count; ++i) {
        // The low bit of a type code only says that the column may be null, so it is masked off
        // before comparing.
        if (hasDecoder(metadata->getType(status.get(), i) & ~1u))
            continue;
        // The builder is made at the first column that needs changing; if none does, the described
        // metadata is returned as it is.
        if (!builder)
            builder.reset(metadata->getBuilder(status.get()));
        builder->setType(status.get(), i, SQL_VARYING);
        builder->setSubType(status.get(), i, 0);
        builder->setScale(status.get(), i, 0);
        builder->setCharSet(status.get(), i, kCharsetUtf8);
        builder->setLength(status.get(), i, kConvertedTextBytes);
    }
    if (builder)
        metadata.reset(builder->getMetadata(status.get()));
    return metadata;
}

RowReader::RowReader(Firebird::IStatement* statement) {
    fb::Status status;
    fb::Ref<Firebird::IMessageMetadata> described(statement->getOutputMetadata(status.get()));
    // Everything below is read from the adjusted metadata, the same one the cursor is opened with,
    // so the offsets match the bytes a fetch writes.
    m_metadata = readableOutput(described.get());
    const unsigned count = m_metadata->getCount(status.get());
    for (unsigned i = 0; i < count; ++i) {
        Slot s{};
        s.type = m_metadata->getType(status.get(), i) & ~1u;
        s.length = m_metadata->getLength(status.get(), i);
        s.charset = m_metadata->getCharSet(status.get(), i);
        s.offset = m_metadata->getOffset(status.get(), i);
        s.nullOffset = m_metadata->getNullOffset(status.get(), i);
        s.scale = m_metadata->getScale(status.get(), i);
        s.subType = m_metadata->getSubType(status.get(), i);
        std::string name = m_metadata->getAlias(status.get(), i);
        if (name.empty())
            name = m_metadata->getField(status.get(), i);
        m_slots.push_back(s);
        m_columns.push_back(
            {std::move(name), kindOf(s.type, s.scale, s.subType, s.charset), s.scale});
    }
    m_buffer.assign(m_metadata->getMessageLength(status.get()), 0);
    m_row.assign(count, Value{});
}

void RowReader::decode(Firebird::IAttachment* attachment, Firebird::ITransaction* transaction) {
    const unsigned char* base = m_buffer.data();
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        const Slot& s = m_slots[i];
        const ColumnKind kind = m_columns[i].kind;
        Value v;
        // Arrays count as null whatever their flag says; for other kinds a nonzero flag means null
        // and the data bytes are not looked at.
        v.isNull = kind == ColumnKind::Other || readAt<short>(base + s.nullOffset) != 0;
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
                // CHAR data has no length prefix and fills its slot, so OCTETS values keep their
                // full declared length.
                std::string_view raw(reinterpret_cast<const char*>(p), s.length);
                v.text = kind == ColumnKind::Bytes
                             ? std::string(raw)
                             : trimFixedPadding(decodeText(raw, s.charset), s.length, s.charset);
                break;
            }
            case SQL_VARYING: {
                // A varying value starts with a two-byte length; only that many bytes after it
                // belong to the value.
                const auto len = readAt<unsigned short>(p);
                std::string_view raw(reinterpret_cast<const char*>(p + 2), len);
                v.text = kind == ColumnKind::Bytes ? std::string(raw) : decodeText(raw, s.charset);
                break;
            }
            case SQL_BLOB: {
                // The message holds just the blob's id; the content is read here in full for each
                // row decoded.
                std::string data = readBlob(attachment, transaction, readAt<ISC_QUAD>(p));
                v.text = kind == ColumnKind::Memo ? decodeText(data, s.charset) : std::move(data);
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
                // 1900-01-01 06:00 is day 15020 and 216,000,000 units, giving 2 + 0.25.
                v.number = (ts.timestamp_date - kDaysFrom1858To1899) +
                           ts.timestamp_time / kTimeUnitsPerDay;
                break;
            }
            default:
                break;
            }
            // With scale -2 the stored 12345 is divided by ten twice and gives 123.45; integer
            // keeps the unscaled 12345.
            if (kind == ColumnKind::Bcd) {
                double scaled = static_cast<double>(v.integer);
                for (int k = 0; k < -s.scale; ++k)
                    scaled /= 10.0;
                v.number = scaled;
            }
        }
        m_row[i] = std::move(v);
    }
}

} // namespace tallyra::db
