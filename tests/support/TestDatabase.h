#pragma once

#include "server/db/ConnectionParams.h"

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tallyra::testing {

// The two ways the server reaches Firebird; suites that touch a database run on both.
enum class Backend { Embedded, Server };

const char* backendName(Backend backend);
inline void PrintTo(Backend backend, std::ostream* os) {
    *os << backendName(backend);
}

// Both backends, for parameterised suites; every case on one that is not usable skips.
std::vector<Backend> allBackends();

// The embedded engine is always usable; the server when the test command started one
// (TALLYRA_FB_SERVER and TALLYRA_FB_DIR set).
bool backendAvailable(Backend backend);

// For parameterised suites: skips the case when its backend is not usable here.
#define TALLYRA_REQUIRE_BACKEND(backend)                                                           \
    do {                                                                                           \
        if (!::tallyra::testing::backendAvailable(backend))                                        \
            GTEST_SKIP() << "Firebird server not started (TALLYRA_FB_SERVER)";                     \
    } while (0)

// A fresh, empty database made for one test and dropped when the test ends.
class TestDatabase final {
public:
    TestDatabase(Backend backend, std::string_view name);
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    // Connection parameters in the server's own order: DriverID, Database, User_Name,
    // Password, Port.
    const tallyra::db::ConnectionParams& params() const { return m_params; }
    const std::string& path() const { return m_path; }

    // Runs statements one after the other on a connection of its own (schema and fixtures).
    void exec(const std::vector<std::string>& statements) const;

private:
    tallyra::db::ConnectionParams m_params;
    std::string m_path;
};

// Creates PRODUTO and CODEAN as a shop database has them, with their indexes.
void createProductSchema(const TestDatabase& db);

} // namespace tallyra::testing
