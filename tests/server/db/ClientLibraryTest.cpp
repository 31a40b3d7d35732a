#include "server/db/ClientLibrary.h"

#include "server/db/DbError.h"

#include <gtest/gtest.h>

#include <string>

using tallyra::db::DbError;
using tallyra::db::fb::clientFunction;

// Where no Firebird client is installed (Windows under Wine in the cross-build's check), the
// first use of the database layer is an error that says which library is missing, not a
// program that cannot start.
TEST(ClientLibrary, AMissingLibraryIsAnErrorThatNamesIt) {
    try {
        ASSERT_NE(clientFunction("fb_get_master_interface"), nullptr);
    } catch (const DbError& e) {
        const std::string text = e.what();
#ifdef _WIN32
        EXPECT_NE(text.find("fbclient.dll"), std::string::npos) << text;
#else
        EXPECT_NE(text.find("libfbclient.so.2"), std::string::npos) << text;
#endif
        EXPECT_NE(text.find("TALLYRA_FBCLIENT"), std::string::npos) << text;
        return;
    }
    // The library is here: it hands out its entry points and answers null for a name it
    // does not export.
    EXPECT_EQ(clientFunction("tallyra_no_such_function"), nullptr);
}
