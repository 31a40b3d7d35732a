#pragma once

#include "server/search/Folding.h"

#include <string>
#include <string_view>
#include <vector>

namespace tallyra::search {

// What a description search asks for, as the copy compares it: the term the user typed goes to
// the database as LIKE '%term%', where "%" and "_" typed in it are wildcards too. Here every
// wildcard, and every character whose equals the folding does not cover, splits the term into
// pieces that a description must hold in that order. "_" (exactly one character) is taken as
// any run of characters: the copy may find more descriptions than LIKE does, never fewer.
class SearchTerm final {
public:
    SearchTerm(std::string_view term, const Folding& folding);

    // No piece at all: every description is a candidate.
    bool matchesEverything() const { return m_pieces.empty(); }
    // The longest piece without its trailing blanks, to look for first; empty when every
    // piece is blanks.
    std::string_view anchor() const { return m_anchor; }
    // `description` folded as the copy keeps it: without trailing blanks, which LIKE may still
    // match (a CHAR column is padded with them, and a VARCHAR may end in them).
    bool matches(std::string_view description) const;

private:
    std::vector<std::string> m_pieces;
    std::string m_anchor;
};

} // namespace tallyra::search
