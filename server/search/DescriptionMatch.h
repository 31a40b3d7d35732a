#pragma once

#include "server/search/Folding.h"

#include <string>

namespace tallyra::db {
class Connection;
}

namespace tallyra::search {

// How a description search compares the words typed with the description column: without
// regard to case or accents ("feijao" finds FEIJÃO and "FEIJÃO" finds feijao), whatever the
// column's own collation, which still orders the listing and its index. A handheld's keyboard
// and the people on the floor type without accents.
//
// The comparison needs a character set that knows its letters: a column of NONE or OCTETS
// holds bytes the database cannot read as letters (and not always valid text), so it is still
// compared byte for byte.
class DescriptionMatch final {
public:
    enum class Column {
        Bytes, // NONE or OCTETS, or not a text column of fixed or varying length
        Utf8,  // compared with UNICODE_CI_AI as it stands
        Other, // another character set: read as UTF8 first (every one of them converts)
    };

    DescriptionMatch() = default;
    DescriptionMatch(Column column, int characters);

    // From the database's own tables: the character set and length of PRODUTO.DESCRICAO.
    static DescriptionMatch read(tallyra::db::Connection& connection);

    // The statement's condition: a line "AND ... LIKE :TERMO_BUSCA".
    std::string condition() const;
    // How the search copy folds descriptions and terms to compare as the condition does.
    Folding folding() const;

    Column column() const { return m_column; }

private:
    Column m_column = Column::Utf8;
    int m_characters = 0;
};

} // namespace tallyra::search
