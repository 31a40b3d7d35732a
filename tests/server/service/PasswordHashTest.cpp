#include "server/service/PasswordHash.h"

#include "server/text/Base64.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using tallyra::service::PasswordHash;
using tallyra::text::encodeBase64;

namespace {

std::string fromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

} // namespace

// The published PBKDF2-HMAC-SHA-256 vector ("password", "salt", 4096 iterations): a hash made
// on one platform is accepted on the other only if both derive exactly these bytes.
TEST(PasswordHash, AcceptsTheHashOfThePublishedVectorAndNothingElse) {
    const std::string hash =
        "pbkdf2-sha256$4096$" + encodeBase64("salt") + "$" +
        encodeBase64(fromHex("c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"));
    ASSERT_TRUE(PasswordHash::isWellFormed(hash));
    EXPECT_TRUE(PasswordHash::verify("password", hash));
    for (const char* wrong : {"Password", "password ", "", "passwor"})
        EXPECT_FALSE(PasswordHash::verify(wrong, hash)) << '"' << wrong << '"';
}

TEST(PasswordHash, MakesASaltedHashThatVerifiesItsOwnPassword) {
    const std::string a = PasswordHash::make("senha çõ", 1000);
    const std::string b = PasswordHash::make("senha çõ", 1000);
    EXPECT_NE(a, b); // a new salt every time
    EXPECT_EQ(a.rfind("pbkdf2-sha256$1000$", 0), 0u) << a;
    for (const std::string& hash : {a, b}) {
        EXPECT_TRUE(PasswordHash::isWellFormed(hash));
        EXPECT_TRUE(PasswordHash::verify("senha çõ", hash));
        EXPECT_FALSE(PasswordHash::verify("senha co", hash));
    }
}

TEST(PasswordHash, RefusesMalformedHashes) {
    const std::string key = encodeBase64(std::string(32, 'k'));
    const std::string cases[] = {std::string(),
                                 "pbkdf2-sha256$1000$c2FsdA==",
                                 "pbkdf2-sha1$1000$c2FsdA==$" + key,
                                 "pbkdf2-sha256$999$c2FsdA==$" + key,
                                 "pbkdf2-sha256$1000x$c2FsdA==$" + key,
                                 "pbkdf2-sha256$1000$$" + key,
                                 "pbkdf2-sha256$1000$c2FsdA==$" + key + "$",
                                 "pbkdf2-sha256$1000$c2FsdA==$" +
                                     encodeBase64(std::string(31, 'k'))};
    for (const std::string& text : cases) {
        EXPECT_FALSE(PasswordHash::isWellFormed(text)) << text;
        EXPECT_FALSE(PasswordHash::verify("x", text)) << text;
    }
}

// A hash made by another build of the program (the Windows one under Wine, or the Linux one
// for the Windows tests), handed over by the cross-build check.
TEST(PasswordHash, AcceptsAHashMadeByTheOtherPlatform) {
    const char* hash = std::getenv("TALLYRA_FOREIGN_HASH");
    const char* password = std::getenv("TALLYRA_FOREIGN_PASSWORD");
    if (!hash || !password)
        GTEST_SKIP() << "TALLYRA_FOREIGN_HASH and TALLYRA_FOREIGN_PASSWORD not set";
    EXPECT_TRUE(PasswordHash::isWellFormed(hash)) << hash;
    EXPECT_TRUE(PasswordHash::verify(password, hash)) << hash;
    EXPECT_FALSE(PasswordHash::verify(std::string(password) + "x", hash));
}
