#include "server/db/ConnectionParams.h"

#include <gtest/gtest.h>

using tallyra::db::attachTarget;
using tallyra::db::ConnectionParams;

TEST(ConnectionParams, KeepsWriteOrderAndEmptyValueRemoves) {
    ConnectionParams params;
    params.set("DriverID", "FB");
    params.set("Database", "/a.fdb");
    params.set("User_Name", "SYSDBA");
    params.set("Password", "x");
    params.set("Port", "3050");
    params.set("password", ""); // a missing ini key drops the default
    ASSERT_EQ(params.items().size(), 4u);
    EXPECT_EQ(params.items()[3].first, "Port");
    EXPECT_FALSE(params.contains("Password"));
    params.set("DATABASE", "/b.fdb");
    EXPECT_EQ(params.items()[1].second, "/b.fdb");
    EXPECT_EQ(params.get("database"), "/b.fdb");
}

TEST(ConnectionParams, AttachTargetFollowsHostPortAndEmbeddedRules) {
    struct Case {
        const char* database;
        const char* port;
        const char* expected;
    } cases[] = {
        {"/srv/loja.fdb", "", "/srv/loja.fdb"},                    // embedded engine
        {"/srv/loja.fdb", "3051", "localhost/3051:/srv/loja.fdb"}, // local server
        {"C:\\dados\\LOJA.FDB", "", "C:\\dados\\LOJA.FDB"},        // drive, not a host
        {"C:\\dados\\LOJA.FDB", "3050", "localhost/3050:C:\\dados\\LOJA.FDB"},
        {"caixa01:/srv/loja.fdb", "3051", "caixa01:/srv/loja.fdb"}, // host as it stands
        {"caixa01/3052:C:\\loja.fdb", "", "caixa01/3052:C:\\loja.fdb"},
    };
    for (const auto& c : cases) {
        ConnectionParams params;
        params.set("Database", c.database);
        params.set("Port", c.port);
        EXPECT_EQ(attachTarget(params), c.expected) << c.database << " port " << c.port;
    }
}
