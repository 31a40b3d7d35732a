#include "server/search/SearchTerm.h"

#include <algorithm>

namespace tallyra::search {

namespace {

std::string_view withoutTrailingBlanks(std::string_view s) {
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

std::size_t sequenceLength(unsigned char lead) {
    return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

} // namespace

SearchTerm::SearchTerm(std::string_view term, const Folding& folding) {
    std::string piece;
    auto endPiece = [&] {
        if (!piece.empty())
            m_pieces.push_back(std::move(piece));
        piece.clear();
    };
    // One character at a time, so that a character the folding does not cover can be left out.
    for (std::size_t i = 0; i < term.size();) {
        const std::size_t length =
            std::min(sequenceLength(static_cast<unsigned char>(term[i])), term.size() - i);
        const std::string_view character = term.substr(i, length);
        i += length;
        if (character == "%" || character == "_") {
            endPiece();
            continue;
        }
        std::string folded;
        if (!folding.append(folded, character) || folded.find('\x01') != std::string::npos) {
            endPiece();
            continue;
        }
        piece += folded;
    }
    endPiece();
    for (const std::string& p : m_pieces) {
        const std::string_view core = withoutTrailingBlanks(p);
        if (core.size() > m_anchor.size())
            m_anchor = std::string(core);
    }
}

bool SearchTerm::matches(std::string_view description) const {
    std::size_t at = 0;
    bool inPadding = false; // past the stored text: only blanks from here on
    for (const std::string& piece : m_pieces) {
        const std::string_view core = withoutTrailingBlanks(piece);
        if (inPadding) {
            if (!core.empty())
                return false;
            continue;
        }
        const std::size_t found = description.find(piece, at);
        if (found != std::string_view::npos) {
            at = found + piece.size();
            continue;
        }
        // A piece that ends in blanks may run into the blanks after the text.
        if (core.size() == piece.size())
            return false;
        if (!core.empty()) {
            if (description.size() < at + core.size() || !description.ends_with(core))
                return false;
        }
        inPadding = true;
    }
    return true;
}

} // namespace tallyra::search
