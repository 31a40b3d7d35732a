#include "server/db/RowReader.h"
#include "server/db/DbError.h"
#include "server/db/Firebird.h"

#include <gtest/gtest.h>

#include <ibase.h>

#include <iostream>

using namespace tallyra::db;

namespace {

constexpr unsigned kCharsetUtf8 = 4;
// Kinds of newer servers that this client's headers do not name.
constexpr unsigned kInt128 = 32752;
constexpr unsigned kTimestampTz = 32754;

// An output message as a server might describe it: an integer, then `kind`.
fb::Ref<Firebird::IMessageMetadata> described(unsigned kind, unsigned length) {
    fb::Status status;
    fb::Ref<Firebird::IMetadataBuilder> builder(fb::master()->getMetadataBuilder(status.get(), 2));
    builder->setType(status.get(), 0, SQL_LONG);
    builder->setLength(status.get(), 0, 4);
    builder->setType(status.get(), 1, kind);
    builder->setLength(status.get(), 1, length);
    return fb::Ref<Firebird::IMessageMetadata>(builder->getMetadata(status.get()));
}

// Kinds without a decoder of ours are asked for as UTF-8 text, which the engine converts them
// to; the kinds we read stay as they are.
TEST(RowReader, KindsWithoutDecoderAreAskedForAsText) {
    struct Case {
        const char* name;
        unsigned kind, length;
    } cases[] = {
        {"NULL", SQL_NULL, 0}, {"INT128", kInt128, 16}, {"TIMESTAMP TZ", kTimestampTz, 12}};
    int checked = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fb::Ref<Firebird::IMessageMetadata> input;
        try {
            input = described(c.kind, c.length);
        } catch (const DbError& e) {
            // This client cannot describe the kind at all, so no server can send it to us.
            continue;
        }
        fb::Status status;
        const auto readable = readableOutput(input.get());
        ASSERT_EQ(readable->getCount(status.get()), 2u);
        EXPECT_EQ(readable->getType(status.get(), 0) & ~1u, static_cast<unsigned>(SQL_LONG));
        EXPECT_EQ(readable->getType(status.get(), 1) & ~1u, static_cast<unsigned>(SQL_VARYING));
        EXPECT_EQ(readable->getCharSet(status.get(), 1), kCharsetUtf8);
        EXPECT_GE(readable->getLength(status.get(), 1), 64u);
        ++checked;
    }
    EXPECT_GE(checked, 1);
    std::cout << "[ figures  ] kinds this client describes and we convert: " << checked << " of 3\n";
}

} // namespace
