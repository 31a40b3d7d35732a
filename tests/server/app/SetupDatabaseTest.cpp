// The setup program's check of the database it was given, on both engines: what the service
// will open answers "OK"; a wrong password or a missing file is refused with the reason.
#include "server/app/ServiceCommands.h"

#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tallyra::app {
namespace {

using tallyra::testing::Backend;
using tallyra::testing::TestDatabase;

class SetupDatabaseTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        TALLYRA_REQUIRE_BACKEND(GetParam());
        db = std::make_unique<TestDatabase>(
            GetParam(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
        answers.database = db->params().get("Database");
        answers.user = db->params().get("User_Name");
        answers.password = db->params().get("Password");
        answers.databasePort = db->params().get("Port");
    }
    std::unique_ptr<TestDatabase> db;
    SetupAnswers answers;
};

TEST_P(SetupDatabaseTest, TheDatabaseTheServiceWillOpenAnswersOk) {
    EXPECT_EQ(testDatabase(answers), "OK");
}

TEST_P(SetupDatabaseTest, AMissingFileOrAWrongPasswordIsRefusedWithTheReason) {
    SetupAnswers missing = answers;
    missing.database += ".nao-existe";
    const std::string status = testDatabase(missing);
    EXPECT_EQ(status.rfind("Erro ao conectar com o banco: ", 0), 0u) << status;
    EXPECT_GT(status.size(), std::string("Erro ao conectar com o banco: ").size());
    if (GetParam() == Backend::Server) {
        SetupAnswers wrong = answers;
        wrong.password += "-errada";
        EXPECT_NE(testDatabase(wrong), "OK");
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, SetupDatabaseTest,
                         ::testing::ValuesIn(tallyra::testing::allBackends()),
                         [](const auto& info) {
                             return tallyra::testing::backendName(info.param);
                         });

} // namespace
} // namespace tallyra::app
