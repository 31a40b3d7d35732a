#include "server/json/FlatJson.h"

#include <cstdlib>

namespace tallyra::json {

namespace {

class Reader {
public:
    explicit Reader(std::string_view text)
        : m_text(text) {}

    void blanks() {
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t' ||
                                        m_text[m_at] == '\r' || m_text[m_at] == '\n'))
            ++m_at;
    }
    bool take(char c) {
        blanks();
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    bool atEnd() {
        blanks();
        return m_at == m_text.size();
    }

    std::optional<std::string> string() {
        if (!take('"'))
            return std::nullopt;
        std::string out;
        while (m_at < m_text.size()) {
            const char c = m_text[m_at++];
            if (c == '"')
                return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_at >= m_text.size())
                return std::nullopt;
            const char e = m_text[m_at++];
            switch (e) {
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                unsigned long code = 0;
                if (!hex4(code))
                    return std::nullopt;
                // A surrogate pair is one character.
                if (code >= 0xD800 && code < 0xDC00 && m_text.substr(m_at, 2) == "\\u") {
                    m_at += 2;
                    unsigned long low = 0;
                    if (!hex4(low))
                        return std::nullopt;
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                }
                appendUtf8(out, code);
                break;
            }
            default:
                out += e;
                break;
            }
        }
        return std::nullopt;
    }

    // Any value, as text: a string unescaped, anything else as written.
    std::optional<std::string> value() {
        blanks();
        if (m_at >= m_text.size())
            return std::nullopt;
        if (m_text[m_at] == '"')
            return string();
        const std::size_t start = m_at;
        if (m_text[m_at] == '{' || m_text[m_at] == '[') {
            // Kept whole: skip to the matching bracket, strings included.
            int depth = 0;
            bool inString = false;
            for (; m_at < m_text.size(); ++m_at) {
                const char c = m_text[m_at];
                if (inString) {
                    if (c == '\\')
                        ++m_at;
                    else if (c == '"')
                        inString = false;
                } else if (c == '"') {
                    inString = true;
                } else if (c == '{' || c == '[') {
                    ++depth;
                } else if ((c == '}' || c == ']') && --depth == 0) {
                    ++m_at;
                    return std::string(m_text.substr(start, m_at - start));
                }
            }
            return std::nullopt;
        }
        while (m_at < m_text.size() && m_text[m_at] != ',' && m_text[m_at] != '}' &&
               m_text[m_at] != ' ')
            ++m_at;
        if (m_at == start)
            return std::nullopt;
        return std::string(m_text.substr(start, m_at - start));
    }

private:
    bool hex4(unsigned long& code) {
        if (m_at + 4 > m_text.size())
            return false;
        const std::string digits(m_text.substr(m_at, 4));
        char* end = nullptr;
        code = std::strtoul(digits.c_str(), &end, 16);
        m_at += 4;
        return end == digits.c_str() + 4;
    }
    static void appendUtf8(std::string& out, unsigned long code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    std::string_view m_text;
    std::size_t m_at = 0;
};

} // namespace

std::optional<std::map<std::string, std::string>> readFlatJson(std::string_view json) {
    Reader r(json);
    if (!r.take('{'))
        return std::nullopt;
    std::map<std::string, std::string> fields;
    if (!r.take('}')) {
        do {
            const auto name = r.string();
            if (!name || !r.take(':'))
                return std::nullopt;
            const auto value = r.value();
            if (!value)
                return std::nullopt;
            fields[*name] = *value;
        } while (r.take(','));
        if (!r.take('}'))
            return std::nullopt;
    }
    if (!r.atEnd())
        return std::nullopt;
    return fields;
}

} // namespace tallyra::json
