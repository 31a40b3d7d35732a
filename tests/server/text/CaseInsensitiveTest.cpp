/*
 * Runs equalsIgnoreCase over a table of pairs with the expected answer. The table includes near
 * misses: a prefix such as "pagin" must not equal "pagina", nor "_" equal "-". A failure prints
 * both texts, so its row is easy to find.
 */
#include "server/text/CaseInsensitive.h"

#include <gtest/gtest.h>

using tallyra::text::equalsIgnoreCase;

namespace {

TEST(CaseInsensitive, AsciiLettersFoldOtherBytesCompareAsTheyAre) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"Termo_Busca", "termo_busca", true},
        {"BASIC ", "basic ", true},
        {"", "", true},
        {"Banco de Dados", "banco de dados", true},
        {"pagina", "paginas", false},
        {"pagina", "pagin", false},
        {"a_b", "a-b", false},
        {"[", "{", false}, // differ by the same bit as letters of two cases
        {"@", "`", false},
        {"CAFÉ", "café", false}, // only ASCII letters fold
        {"café", "café", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(equalsIgnoreCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

} // namespace
