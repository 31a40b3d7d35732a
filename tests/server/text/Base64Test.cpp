/*
 * Table-driven checks that encodeBase64 and decodeBase64 undo each other byte for byte, and that
 * decodeBase64 gives a false result for text with wrong padding, foreign characters or stray white
 * space.
 */
#include "server/text/Base64.h"

#include <gtest/gtest.h>

#include <string>

using tallyra::text::decodeBase64;
using tallyra::text::encodeBase64;

TEST(Base64, EncodesAndDecodesTheStandardVectorsAndRawBytes) {
    // The length is given because the first byte is zero: built from the pointer alone, the string
    // would end there and be empty.
    const std::string raw("\x00\xff\x10 :\x80", 6);
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},          {"f", "Zg=="},          {"fo", "Zm8="},
        {"foo", "Zm9v"},   {"foobar", "Zm9vYmFy"}, {"bench:s3nh@:ç", "YmVuY2g6czNuaEA6w6c="},
        {raw, "AP8QIDqA"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(encodeBase64(bytes), text);
        const auto decoded = decodeBase64(text);
        ASSERT_TRUE(decoded) << text;
        EXPECT_EQ(*decoded, bytes) << text;
    }
}

TEST(Base64, RefusesWhatIsNotPaddedBase64) {
    for (const char* text : {"Zg=", "Zm9vY", "Zm$v", "Zm9v!A==", " Zm9", "Zm9 ", "Zm9v\n",
                             "Z===", "====", "Zg==Zg==", "Zm=v", "=Zm9", "Zm9v-_=="}) {
        EXPECT_FALSE(decodeBase64(text)) << '"' << text << '"';
    }
}
