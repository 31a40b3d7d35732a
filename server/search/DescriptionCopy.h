#pragma once

#include "server/search/DescriptionMatch.h"
#include "server/search/Folding.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tallyra::search {

class SearchTerm;

// The code and description of every listable product in one compact buffer, in the order the
// database sorted the descriptions when the copy was built, for finding the products a
// description search can match without reading the table. Descriptions are kept folded as the
// search compares them (Folding, from the DescriptionMatch the searches use), without trailing
// blanks, each ended by a NUL byte, in blocks of a few megabytes; every 64th description is also
// kept as the database wrote it, as a bound the database can compare with.
//
// A product added or renamed since the copy was built is kept apart, its place in the order
// unknown. Searches read the copy from many threads while changes are written in: changes take
// the copy to themselves, briefly.
class DescriptionCopy final {
public:
    explicit DescriptionCopy(const Folding& folding, const DescriptionMatch& match = {});
    DescriptionCopy(const DescriptionCopy&) = delete;
    DescriptionCopy& operator=(const DescriptionCopy&) = delete;

    // Building, before the copy is shared: the products in the database's description order.
    // Codes are kept in 32 bits: false, and nothing kept, for one that does not fit.
    bool append(std::int64_t code, std::string_view description);
    void finish();

    const Folding& folding() const { return m_folding; }
    // The condition the database applies to the products the copy names.
    const DescriptionMatch& match() const { return m_match; }

    struct Candidates {
        // Products whose place in the order is known, in that order (their codes).
        std::vector<std::int64_t> ranked;
        // Products added or renamed since the copy was built.
        std::vector<std::int64_t> unranked;
        // A description that sorts at or before every ranked candidate (none: there are none).
        std::optional<std::string> from;
        // Set when the list stops before the end: every product of the copy that sorted before
        // this description when the copy was built is a ranked candidate if it matches.
        std::optional<std::string> before;
        // Products of the copy from `from` to `before` (or the end): what walking that part of
        // the description index reads; and from the beginning to `before`.
        std::size_t span = 0;
        std::size_t reach = 0;
    };

    // The products `term` may match: all of them, or, when `wanted` is smaller than their
    // number, at least the first `wanted` of them in description order and a bound (`before`)
    // up to which the list is complete.
    Candidates find(const SearchTerm& term, std::size_t wanted) const;

    // The highest code the copy has seen; products above it were added since.
    std::int64_t highestCode() const;
    // The product as it is now in the database (added, or maybe renamed). Answers whether the
    // copy changed.
    bool update(std::int64_t code, std::string_view description);
    // Many at once (a look for changes): one pass over the copy's codes instead of one each.
    struct Product {
        std::int64_t code = 0;
        std::string description;
    };
    void update(const std::vector<Product>& products);

    std::size_t size() const;          // products in description order
    std::size_t unrankedCount() const; // products kept apart
    std::size_t bytes() const;         // memory held

    static constexpr std::size_t kFenceEvery = 64;

private:
    // Descriptions are found by their NUL bytes, from a mark every kMarkEvery of them: the
    // offsets of all of them would take as much memory as the codes.
    static constexpr std::size_t kMarkEvery = 32;
    struct Block {
        std::uint32_t firstRank = 0;
        std::string text;                 // folded descriptions, each ended by NUL
        std::vector<std::int32_t> codes;  // in the same order
        std::vector<std::uint32_t> marks; // where every kMarkEvery-th description starts
    };
    struct Apart {
        std::string folded;
        bool covered = true;
    };

    std::string_view entry(const Block& block, std::size_t index) const;
    // The description holding byte `at` of the block: its index and its text.
    std::pair<std::size_t, std::string_view> entryAt(const Block& block, std::size_t at) const;
    std::int32_t codeOf(std::uint32_t rank) const;
    bool apply(std::int64_t code, std::string folded, bool covered,
               const std::vector<std::uint32_t>& ranks);
    bool isDead(std::uint32_t rank) const { return (m_dead[rank / 64] >> (rank % 64)) & 1; }
    void markDead(std::uint32_t rank) { m_dead[rank / 64] |= std::uint64_t{1} << (rank % 64); }
    // Ranks of the product in description order (several only when it was read twice while the
    // copy was built, as it changed under the reading); one pass over the codes.
    std::vector<std::uint32_t> ranksOf(std::int64_t code) const;
    std::string_view folded(std::uint32_t rank) const;

    Folding m_folding;
    DescriptionMatch m_match;
    mutable std::shared_mutex m_mutex;
    std::vector<Block> m_blocks;
    std::vector<std::int64_t> m_codes;      // by rank
    std::vector<std::uint32_t> m_byCode;    // ranks sorted by code
    std::vector<std::uint32_t> m_uncovered; // ranks always to be candidates, ascending
    std::vector<std::uint64_t> m_dead;      // ranks whose description was changed since
    std::vector<std::string> m_fences;      // as written, every kFenceEvery-th rank
    std::map<std::int64_t, Apart> m_apart;  // added or renamed since the build
    std::int64_t m_highest = 0;
    std::int64_t m_highestRanked = 0;
    std::size_t m_size = 0;
};

} // namespace tallyra::search
