#include "server/db/TextCodec.h"
#include "server/text/Utf8.h"

#include <gtest/gtest.h>

using namespace tallyra::db;
using tallyra::text::isValidUtf8;

TEST(TextCodec, Utf8KeptAndWin1252Decoded) {
    EXPECT_EQ(textFromUnknownCharset("CAF\xC3\x89"), "CAF\xC3\x89");       // UTF-8 É
    EXPECT_EQ(textFromUnknownCharset("CAF\xC9"), "CAF\xC3\x89");           // WIN1252 É
    EXPECT_EQ(textFromUnknownCharset("\x80 5"), "\xE2\x82\xAC 5");         // euro sign
    EXPECT_EQ(textFromUnknownCharset("A\xE7\xE3o"), "A\xC3\xA7\xC3\xA3o"); // ção
}

TEST(TextCodec, RejectsMalformedUtf8) {
    EXPECT_TRUE(isValidUtf8("plain"));
    EXPECT_FALSE(isValidUtf8("\xC3"));            // cut short
    EXPECT_FALSE(isValidUtf8("\xC0\xAF"));        // overlong
    EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));    // surrogate
    EXPECT_TRUE(isValidUtf8("\xF0\x9F\x98\x80")); // emoji
}
