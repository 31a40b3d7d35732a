// The search copy names every product a term may match, and, when asked for the first few, a
// bound up to which its list is complete.

#include "server/search/DescriptionCopy.h"
#include "server/search/SearchTerm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace tallyra::testing {
namespace {

using tallyra::search::DescriptionCopy;
using tallyra::search::Folding;
using tallyra::search::SearchTerm;

// Products 1..count in description order: "ITEM 000001 COR", with every seventh one "RARO" too.
std::string describeItem(int code) {
    // Six digits with leading zeros make text order the same as code order, and put the code at
    // offset 5, where a case reads it back. Code 14 gives "ITEM 000014 RARO", code 15 "ITEM 000015
    // COR".
    char text[64];
    std::snprintf(text, sizeof text, "ITEM %06d %s", code, code % 7 == 0 ? "RARO" : "COR");
    return text;
}

// Products go in by ascending description, the order `ranked` is later compared in. finish() comes
// after the last append and before the first search.
void fill(DescriptionCopy& copy, int count) {
    for (int code = 1; code <= count; ++code)
        copy.append(code, describeItem(code));
    copy.finish();
}

// The multiples of `step` up to `count`; with 7 these are the codes describeItem marks RARO, so
// everyCode(100, 7) is 7, 14 and so on to 98. `step` must be positive, or the loop does not end.
std::vector<std::int64_t> everyCode(int count, int step) {
    std::vector<std::int64_t> codes;
    for (int code = step; code <= count; code += step)
        codes.push_back(code);
    return codes;
}

TEST(DescriptionCopyTest, NamesEveryMatchInOrderWhenAllAreWanted) {
    DescriptionCopy copy{Folding{}};
    fill(copy, 1000);
    // Only 142 of the 1000 products match, far fewer than wanted, so the search runs to the end
    // and has no upper bound to give.
    const auto all = copy.find(SearchTerm("RARO", Folding{}), 1'000'000);
    EXPECT_EQ(all.ranked, everyCode(1000, 7));
    EXPECT_TRUE(all.unranked.empty());
    EXPECT_FALSE(all.before);
    ASSERT_TRUE(all.from);
    EXPECT_EQ(*all.from, describeItem(1)); // the fence before the first candidate
    const auto none = copy.find(SearchTerm("NADA", Folding{}), 10);
    EXPECT_TRUE(none.ranked.empty());
    EXPECT_FALSE(none.from);
    EXPECT_FALSE(none.before);
}

TEST(DescriptionCopyTest, StopsAtTheNextFenceOnceEnoughAreFound) {
    DescriptionCopy copy{Folding{}};
    fill(copy, 1000);
    // Even 100 is below the 142 matches, so each of these searches stops early and must name a
    // bound.
    for (std::size_t wanted : {1u, 10u, 20u, 100u}) {
        const auto some = copy.find(SearchTerm("RARO", Folding{}), wanted);
        ASSERT_TRUE(some.before) << wanted;
        // More than `wanted` may come back, since the search goes on to the next fence after
        // finding enough.
        ASSERT_GE(some.ranked.size(), wanted);
        // Complete up to the bound: every matching product before it, none at or after it.
        const std::int64_t boundCode = std::stoi(some.before->substr(5, 6));
        // Codes run from 1 without gaps, so a code is also a position: fences stand at product 1
        // and at each kFenceEvery products after it.
        EXPECT_EQ((boundCode - 1) % DescriptionCopy::kFenceEvery, 0) << *some.before;
        std::vector<std::int64_t> expected;
        for (std::int64_t code = 7; code < boundCode; code += 7)
            expected.push_back(code);
        EXPECT_EQ(some.ranked, expected) << wanted;
        // `span` counts the products passed before the bound, matching or not.
        EXPECT_EQ(some.span, static_cast<std::size_t>(boundCode - 1));
    }
}

TEST(DescriptionCopyTest, FindsAcrossItsBlocks) {
    // About 9 MB of descriptions: three blocks.
    DescriptionCopy copy{Folding{}};
    const int count = 200'000;
    std::size_t textBytes = 0;
    for (int code = 1; code <= count; ++code) {
        // The needle is in 8 products, 25,000 apart, so the matches lie all along the copy and not
        // in one block.
        const std::string description =
            describeItem(code) + std::string(20, 'X') + (code % 25'000 == 0 ? " AGULHA" : "");
        textBytes += description.size();
        copy.append(code, description);
    }
    copy.finish();
    EXPECT_EQ(copy.find(SearchTerm("AGULHA", Folding{}), 1'000'000).ranked,
              everyCode(count, 25'000));
    // Every product matches, so the count shows that none is lost or listed twice where one block
    // ends and the next begins.
    EXPECT_EQ(copy.find(SearchTerm("%", Folding{}), 1'000'000).ranked.size(),
              static_cast<std::size_t>(count));
    // Each product costs its text, a NUL and its code, and little else.
    EXPECT_GT(copy.bytes(), textBytes);
    // Six bytes for each product come to 1.2 MB here, with 1 MiB on top for everything else.
    EXPECT_LT(copy.bytes(), textBytes + count * 6 + (std::size_t{1} << 20));
}

// A changed description may belong elsewhere in the order, so its product leaves `ranked` and is
// reported in `unranked` when it matches. update() returns whether anything changed.
TEST(DescriptionCopyTest, ProductsChangedSinceAreKeptApartFromTheOrder) {
    DescriptionCopy copy{Folding{}};
    fill(copy, 100);
    EXPECT_EQ(copy.highestCode(), 100);
    EXPECT_FALSE(copy.update(14, describeItem(14))); // written again, not changed
    EXPECT_TRUE(copy.update(21, "ITEM RENOMEADO"));  // no longer RARO
    EXPECT_TRUE(copy.update(22, "ITEM 000022 RARO AGORA"));
    EXPECT_TRUE(copy.update(150, "NOVO RARO")); // added
    EXPECT_FALSE(copy.update(0, "RARO"));       // never listed
    EXPECT_FALSE(copy.update(-3, "RARO"));
    EXPECT_EQ(copy.highestCode(), 150);
    // These are 21, 22 and 150. Product 21 counts although it no longer matches RARO.
    EXPECT_EQ(copy.unrankedCount(), 3u);

    const auto found = copy.find(SearchTerm("RARO", Folding{}), 1'000'000);
    std::vector<std::int64_t> ranked = everyCode(100, 7);
    ranked.erase(std::find(ranked.begin(), ranked.end(), 21));
    EXPECT_EQ(found.ranked, ranked);
    EXPECT_EQ(found.unranked, (std::vector<std::int64_t>{22, 150}));
    // A second change replaces the first: 22 stops matching and only 150 is left.
    EXPECT_TRUE(copy.update(22, "DE NOVO OUTRO"));
    EXPECT_EQ(copy.find(SearchTerm("RARO", Folding{}), 1'000'000).unranked,
              (std::vector<std::int64_t>{150}));
}

TEST(DescriptionCopyTest, ManyChangesAtOnceAreTakenAsOneByOne) {
    DescriptionCopy copy{Folding{}};
    fill(copy, 1000);
    std::vector<DescriptionCopy::Product> changes;
    // A hundred products: the 50 even ones keep their description and must stay ranked, the 50 odd
    // ones lose RARO.
    for (int code = 7; code <= 700; code += 7)
        changes.push_back({code, code % 2 ? "SEM NADA" : describeItem(code)}); // odd ones renamed
    changes.push_back({5000, "NOVO RARO"});
    changes.push_back({0, "RARO"});
    // The list is not in code order, as 0 follows 5000, and the 0 has to be dropped as it is in a
    // single update.
    copy.update(changes);
    std::vector<std::int64_t> ranked;
    // What stays ranked is the 50 even codes up to 700 and the 42 untouched ones from 707 to 994.
    for (std::int64_t code : everyCode(1000, 7))
        if (code > 700 || code % 2 == 0)
            ranked.push_back(code);
    const auto found = copy.find(SearchTerm("RARO", Folding{}), 1'000'000);
    EXPECT_EQ(found.ranked, ranked);
    EXPECT_EQ(found.unranked, (std::vector<std::int64_t>{5000}));
    EXPECT_EQ(copy.unrankedCount(), 51u); // 50 renamed, 1 added
}

TEST(DescriptionCopyTest, AProductReadTwiceWhileChangingIsTakenOutEverywhere) {
    DescriptionCopy copy{Folding{}};
    copy.append(5, "A RARO");
    copy.append(6, "B");
    copy.append(5, "C RARO"); // renamed while the copy was being read
    copy.finish();
    // Both entries of product 5 are reported; the search does not merge them.
    EXPECT_EQ(copy.find(SearchTerm("RARO", Folding{}), 100).ranked,
              (std::vector<std::int64_t>{5, 5}));
    EXPECT_TRUE(copy.update(5, "D"));
    // The new description does not match, so a 5 found here would be an old entry that the update
    // left behind.
    EXPECT_TRUE(copy.find(SearchTerm("RARO", Folding{}), 100).ranked.empty());
}

TEST(DescriptionCopyTest, TextsTheFoldingCannotCoverAreAlwaysCandidates) {
    const Folding loose{false, true, true};
    DescriptionCopy copy{loose};
    copy.append(1, "ABACAXI");
    copy.append(2, "ÆBLESKIVER"); // might be "AEBLESKIVER" to the collation
    copy.append(3, "LEITE");
    copy.append(4, "PÊRA");
    copy.finish();
    // PÊRA matches once case and accents are folded. Product 2 has nothing like the term, but its
    // Æ cannot be folded with certainty, so it is named rather than risk missing a row.
    EXPECT_EQ(copy.find(SearchTerm("pera", loose), 100).ranked, (std::vector<std::int64_t>{2, 4}));
    EXPECT_EQ(copy.find(SearchTerm("AEBLE", loose), 100).ranked, (std::vector<std::int64_t>{2}));
    // Product 1 already meets the one wanted, yet 2 is named as well, because no fence comes
    // between them to stop at.
    EXPECT_EQ(copy.find(SearchTerm("ABA", loose), 1).ranked, (std::vector<std::int64_t>{1, 2}));
}

} // namespace
} // namespace tallyra::testing
