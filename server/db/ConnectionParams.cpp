#include "server/db/ConnectionParams.h"

#include "server/text/CaseInsensitive.h"

#include <algorithm>
#include <cctype>

namespace tallyra::db {

namespace {

// "C:\data\x.fdb" names a drive, not a host; any other colon before the path names a host
// (or a protocol prefix such as inet://), which Firebird resolves itself.
bool namesHost(const std::string& database) {
    const auto colon = database.find(':');
    if (colon == std::string::npos)
        return false;
    if (colon == 1 && std::isalpha(static_cast<unsigned char>(database[0])))
        return false;
    return colon > 0;
}

} // namespace

void ConnectionParams::set(std::string_view name, std::string_view value) {
    auto it = std::find_if(m_items.begin(), m_items.end(), [&](const auto& item) {
        return tallyra::text::equalsIgnoreCase(item.first, name);
    });
    if (value.empty()) {
        if (it != m_items.end())
            m_items.erase(it);
        return;
    }
    if (it != m_items.end())
        it->second = std::string(value);
    else
        m_items.emplace_back(std::string(name), std::string(value));
}

std::string ConnectionParams::get(std::string_view name) const {
    auto it = std::find_if(m_items.begin(), m_items.end(), [&](const auto& item) {
        return tallyra::text::equalsIgnoreCase(item.first, name);
    });
    return it == m_items.end() ? std::string() : it->second;
}

bool ConnectionParams::contains(std::string_view name) const {
    return std::any_of(m_items.begin(), m_items.end(), [&](const auto& item) {
        return tallyra::text::equalsIgnoreCase(item.first, name);
    });
}

std::string attachTarget(const ConnectionParams& params) {
    const std::string database = params.get("Database");
    if (namesHost(database))
        return database;
    const std::string port = params.get("Port");
    if (!port.empty())
        return "localhost/" + port + ":" + database;
    return database;
}

} // namespace tallyra::db
