// What the search copy takes a term to ask for: never less than LIKE '%term%' finds under the
// column's collation, and not much more.

#include "server/search/SearchTerm.h"
#include "server/search/Folding.h"

#include <gtest/gtest.h>

#include <string>

namespace tallyra::testing {
namespace {

using tallyra::search::Folding;
using tallyra::search::SearchTerm;

const Folding kBinary{};
const Folding kCaseOnly{false, true, false};
const Folding kCaseAndAccents{false, true, true};

std::string folded(const Folding& folding, const std::string& text) {
    std::string out;
    folding.append(out, text);
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

TEST(SearchTermTest, MatchesWhatLikeMatchesAndMayMatchMore) {
    struct Case {
        const Folding& folding;
        const char* term;
        const char* description;
        bool matches;
    } cases[] = {
        {kBinary, "LEITE", "LEITE A_B 1L", true},
        {kBinary, "leite", "LEITE A_B 1L", false}, // a binary collation tells case apart
        {kBinary, "FEIJAO", "FEIJÃO CARIOCA", false},
        {kBinary, "FEIJÃO", "FEIJÃO CARIOCA", true},
        {kBinary, "A_B", "LEITE A_B 1L", true},
        {kBinary, "A_B", "AXB", true},
        {kBinary, "A_B", "AB", true}, // "_" is one character; taken as any run: more, never less
        {kBinary, "A_B", "BA", false},
        {kBinary, "50%", "FEIJÃO 50% OFF", true},
        {kBinary, "50%OFF", "50% OFF", true},
        {kBinary, "A%%B", "A1B", true},
        {kBinary, "A% %B", "A XB", true},
        {kBinary, "A% %B", "AXB", false},
        {kBinary, "'OFÍCIO'", "PAPEL A4 'OFÍCIO' 500FLS", true},
        {kBinary, "INEXISTENTE", "LEITE", false},
        // Blanks after the text: a CHAR column is padded with them, a VARCHAR may end in them.
        {kBinary, "LEITE ", "LEITE", true},
        {kBinary, "LEITE  ", "LEITE A", false},
        {kBinary, "E A  ", "LEITE A", true},
        {kBinary, "LEITE X", "LEITE", false},
        {kBinary, " ", "LEITE", true},
        {kBinary, "E %X", "LEITE", false},
        {kCaseOnly, "feijão", "FEIJÃO CARIOCA", true},
        {kCaseOnly, "feijao", "FEIJÃO CARIOCA", false},
        {kCaseOnly, "ÁGUA", "água mineral", true},
        {kCaseAndAccents, "feijao", "FEIJÃO CARIOCA", true},
        {kCaseAndAccents, "AÇUCAR", "açúcar refinado", true},
        {kCaseAndAccents, "agua", "ÁGUA MINERAL", true},
        {kCaseAndAccents, "ÿ", "Ÿ", true},
        {kCaseAndAccents, "LEITE", "LEITERIA", true},
        {kCaseAndAccents, "LEITE", "LETE", false},
        // Characters whose equals the folding cannot tell split the term instead.
        {kCaseAndAccents, "STRAßE", "STRASSE", true},
        {kCaseAndAccents, "ÆBLE", "AEBLE", true},
    };
    for (const auto& c : cases) {
        const SearchTerm term(c.term, c.folding);
        EXPECT_EQ(term.matches(folded(c.folding, c.description)), c.matches)
            << "'" << c.term << "' in '" << c.description << "'";
    }
}

TEST(SearchTermTest, WildcardsAloneMatchEverything) {
    for (const char* text : {"", "%", "_", "%%", "_%_"}) {
        const SearchTerm term(text, kBinary);
        EXPECT_TRUE(term.matchesEverything()) << text;
        EXPECT_TRUE(term.matches("QUALQUER")) << text;
        EXPECT_TRUE(term.matches("")) << text;
    }
    EXPECT_FALSE(SearchTerm("A", kBinary).matchesEverything());
}

TEST(SearchTermTest, LooksFirstForTheLongestPieceWithoutItsTrailingBlanks) {
    EXPECT_EQ(SearchTerm("AB%CDEF  %G", kBinary).anchor(), "CDEF");
    EXPECT_EQ(SearchTerm("leite_integral", kCaseAndAccents).anchor(), "INTEGRAL");
    EXPECT_EQ(SearchTerm("   ", kBinary).anchor(), "");
}

TEST(SearchTermTest, FoldingSaysWhichTextsItCannotCover) {
    struct Case {
        const char* text;
        bool covered;
        const char* folded;
    } cases[] = {
        {"AÇÚCAR REFINADO 1KG", true, "ACUCAR REFINADO 1KG"},
        {"café × 2 ÷ 3", true, "CAFE × 2 ÷ 3"},
        {"ÆBLE", false, nullptr},         // a ligature may be two letters
        {"STRAßE", false, nullptr},       // so may ß
        {"SMØR", false, nullptr},         // a letter of its own in some collations
        {"A\tB", false, nullptr},         // control characters may be ignored
        {"Nº 5", false, nullptr},         // º may be an o
        {"CAFE\xCC\x81", false, nullptr}, // a combining accent
        {"ＡＢＣ", false, nullptr},       // full-width letters
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(kCaseAndAccents.append(out, c.text), c.covered) << c.text;
        if (c.folded) {
            EXPECT_EQ(out, c.folded) << c.text;
        }
    }
    std::string binary;
    EXPECT_TRUE(kBinary.append(binary, "ÆBLE ß"));
    EXPECT_EQ(binary, "ÆBLE ß");
    EXPECT_FALSE(kBinary.append(binary, std::string("A\0B", 3))); // NUL ends an entry
}

} // namespace
} // namespace tallyra::testing
