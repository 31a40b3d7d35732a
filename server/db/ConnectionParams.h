#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tallyra::db {

// An ordered list of connection parameters (DriverID, Database, User_Name, Password, Port).
// Names compare without regard to case. Writing an empty value removes the parameter, so a
// setting left empty drops the default instead of keeping it.
class ConnectionParams final {
public:
    void set(std::string_view name, std::string_view value);
    std::string get(std::string_view name) const; // empty when absent
    bool contains(std::string_view name) const;
    const std::vector<std::pair<std::string, std::string>>& items() const { return m_items; }

private:
    std::vector<std::pair<std::string, std::string>> m_items;
};

// Where the Firebird client attaches: a Database naming a host ("host:path", "host/port:path")
// is used as it stands; otherwise a Port means the server on this machine at that port;
// without a Port the file is opened by the embedded engine.
std::string attachTarget(const ConnectionParams& params);

} // namespace tallyra::db
