#include "server/app/IniFile.h"

#include "server/text/CaseInsensitive.h"

#include <fstream>
#include <sstream>

namespace tallyra::app {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

} // namespace

std::optional<IniFile> IniFile::load(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return parse(text.str());
}

IniFile IniFile::parse(std::string_view text) {
    IniFile ini;
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    std::string section;
    bool inSection = false;
    while (!text.empty()) {
        const std::size_t eol = text.find('\n');
        std::string_view line = trim(text.substr(0, eol));
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            section = std::string(trim(line.substr(
                1, close == std::string_view::npos ? std::string_view::npos : close - 1)));
            inSection = true;
            continue;
        }
        const std::size_t eq = line.find('=');
        if (!inSection || eq == std::string_view::npos)
            continue;
        std::string_view key = trim(line.substr(0, eq));
        std::string_view value = trim(line.substr(eq + 1));
        if (value.size() >= 2 && ((value.front() == '"' && value.back() == '"') ||
                                  (value.front() == '\'' && value.back() == '\'')))
            value = value.substr(1, value.size() - 2);
        if (key.empty() || ini.find(section, key))
            continue;
        ini.m_entries.push_back({section, std::string(key), std::string(value)});
    }
    return ini;
}

const IniFile::Entry* IniFile::find(std::string_view section, std::string_view key) const {
    for (const Entry& e : m_entries)
        if (tallyra::text::equalsIgnoreCase(e.section, section) &&
            tallyra::text::equalsIgnoreCase(e.key, key))
            return &e;
    return nullptr;
}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view fallback) const {
    const Entry* e = find(section, key);
    return e ? e->value : std::string(fallback);
}

std::vector<std::pair<std::string, std::string>>
IniFile::readSection(std::string_view section) const {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const Entry& e : m_entries)
        if (tallyra::text::equalsIgnoreCase(e.section, section))
            pairs.emplace_back(e.key, e.value);
    return pairs;
}

} // namespace tallyra::app
