/*
 * Rewrites SQL with named parameters into positional form, in one left-to-right pass that swaps
 * each name for a question mark. Quoted runs and comments are tested for before parameters, so a
 * colon inside them is copied as text, and each branch leaves the index just past what it
 * consumed.
 */
#include "server/db/NamedParams.h"

#include <cctype>

namespace tallyra::db {

namespace {

bool isNameStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool isNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

} // namespace

PositionalSql toPositional(std::string_view sql) {
    PositionalSql out;
    out.sql.reserve(sql.size());
    std::size_t i = 0;
    const std::size_t n = sql.size();
    while (i < n) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            // Quoted literal or identifier; a doubled quote stays inside it.
            const std::size_t start = i++;
            // An unterminated quote runs to the end of the text and is copied as it stands.
            while (i < n) {
                if (sql[i] == c) {
                    if (i + 1 < n && sql[i + 1] == c) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            out.sql.append(sql.substr(start, i - start));
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            const std::size_t end = sql.find('\n', i);
            const std::size_t stop = end == std::string_view::npos ? n : end;
            out.sql.append(sql.substr(i, stop - i));
            // Stops on the newline, which the next pass copies as an ordinary character.
            i = stop;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            // Searching starts past the opening pair, so its star cannot also serve as the star of
            // the closing pair.
            const std::size_t end = sql.find("*/", i + 2);
            const std::size_t stop = end == std::string_view::npos ? n : end + 2;
            out.sql.append(sql.substr(i, stop - i));
            i = stop;
        } else if (c == ':' && i + 1 < n && isNameStart(sql[i + 1])) {
            // For A=:id+1 the name ends at the plus sign: the output is A=?+1 and ID is recorded.
            std::size_t j = i + 1;
            while (j < n && isNameChar(sql[j]))
                ++j;
            std::string name(sql.substr(i + 1, j - i - 1));
            // Upper case matches the keys Parameters stores; its find() compares exactly.
            for (char& ch : name)
                ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            out.names.push_back(std::move(name));
            out.sql += '?';
            i = j;
        } else {
            out.sql += c;
            ++i;
        }
    }
    return out;
}

} // namespace tallyra::db
