/*
 * Creates a database for a test and drops it again, either as a local file through the embedded
 * engine or in a directory of a running Firebird server. The constructor fills m_params and
 * m_path; exec() and createProductSchema() then open short-lived connections from the same
 * parameters, and the destructor drops what they name. Connections a test opens itself should be
 * closed by then, since Firebird does not drop a database that others still use.
 */
#include "tests/support/TestDatabase.h"

#include "server/db/Connection.h"
#include "server/db/DatabaseAdmin.h"
#include "server/db/Query.h"
#include "tools/DemoDatabase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace tallyra::testing {

namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Process id and counter keep names apart between parallel test processes and within one: in
// process 4711, "a-b" as the first name becomes "a_b_4711_0.fdb".
std::string uniqueName(std::string_view name) {
    static std::atomic<int> counter{0};
    std::string clean;
    for (char c : name)
        clean += (std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
    return clean + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + ".fdb";
}

} // namespace

const char* backendName(Backend backend) {
    return backend == Backend::Embedded ? "Embedded" : "Server";
}

std::vector<Backend> allBackends() {
    return {Backend::Embedded, Backend::Server};
}

bool backendAvailable(Backend backend) {
    return backend == Backend::Embedded ||
           (!env("TALLYRA_FB_SERVER").empty() && !env("TALLYRA_FB_DIR").empty());
}

TestDatabase::TestDatabase(Backend backend, std::string_view name) {
    if (backend == Backend::Embedded) {
        const auto dir = std::filesystem::temp_directory_path() / "tallyra-tests";
        std::filesystem::create_directories(dir);
        m_path = (dir / uniqueName(name)).string();
        m_params.set("DriverID", "FB");
        m_params.set("Database", m_path);
        m_params.set("User_Name", "SYSDBA");
        m_params.set("Password", "embedded");
    } else {
        // TALLYRA_FB_SERVER is "host/port"; the Port parameter form is what shops configure.
        const std::string server = env("TALLYRA_FB_SERVER");
        // Only the part after the slash is used: "localhost/3051" gives port 3051, and a value
        // without a slash gives 3050.
        const auto slash = server.find('/');
        const std::string port = slash == std::string::npos ? "3050" : server.substr(slash + 1);
        m_path = env("TALLYRA_FB_DIR") + "/" + uniqueName(name);
        m_params.set("DriverID", "FB");
        m_params.set("Database", m_path);
        m_params.set("User_Name", "SYSDBA");
        m_params.set("Password", env("TALLYRA_FB_PASSWORD"));
        m_params.set("Port", port);
    }
    // An earlier process with the same id may have left a file of this name. That none exists is
    // the usual case, so the error is dropped.
    std::error_code ignored;
    std::filesystem::remove(m_path, ignored);
    tallyra::db::createDatabase(m_params, {.forcedWrites = false});
}

TestDatabase::~TestDatabase() {
    try {
        // An exception must not leave a destructor, so a failed drop becomes a test failure that
        // names the file.
        tallyra::db::dropDatabase(m_params);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "could not drop test database " << m_path << ": " << e.what();
    }
}

void TestDatabase::exec(const std::vector<std::string>& statements) const {
    tallyra::db::Connection connection(m_params);
    tallyra::db::Query query(connection);
    for (const auto& sql : statements) {
        query.clearSql();
        query.addLine(sql);
        query.execute();
    }
}

void createProductSchema(const TestDatabase& db) {
    tallyra::db::Connection connection(db.params());
    tallyra::demo::createSchema(connection);
    tallyra::demo::createIndexes(connection);
}

} // namespace tallyra::testing
