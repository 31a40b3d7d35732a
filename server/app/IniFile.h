#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tallyra::app {

// Reads an ini file the way Windows does: section and key names without regard to case, the
// first section and first key of a name win, blanks around names and values dropped, one
// pair of surrounding quotes removed from a value, ';' starts a comment only at the start of
// a line (so a ';' inside a password is kept).
class IniFile final {
public:
    static std::optional<IniFile> load(const std::filesystem::path& path);
    static IniFile parse(std::string_view text);

    std::string readString(std::string_view section, std::string_view key,
                           std::string_view fallback = {}) const;
    // Every key of a section with its value, in the file's order.
    std::vector<std::pair<std::string, std::string>> readSection(std::string_view section) const;

private:
    struct Entry {
        std::string section, key, value;
    };
    const Entry* find(std::string_view section, std::string_view key) const;
    std::vector<Entry> m_entries;
};

} // namespace tallyra::app
