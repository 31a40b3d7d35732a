#pragma once

#include <string>
#include <string_view>

namespace tallyra::search {

// How a description search compares characters in LIKE, as far as the search copy must know
// it: byte for byte (a column of bytes), or by a collation that may take letters as equal
// whatever their case or accents.
struct Folding {
    bool binary = true;
    bool ignoresCase = false;
    bool ignoresAccents = false;

    // Appends `text` in the form the copy compares: as it is for a binary collation; otherwise
    // with the case and accents of Latin letters folded as the collation ignores them. Answers
    // false when the text holds a character whose equals these rules do not cover (control
    // and invisible characters, ligatures, letters beyond Latin): LIKE might take it as equal
    // to something else, so such a text must be a candidate for every search.
    bool append(std::string& out, std::string_view text) const;
};

} // namespace tallyra::search
