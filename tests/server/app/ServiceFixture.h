#pragma once

#include "server/app/ServerSetup.h"
#include "server/service/PasswordHash.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tallyra::testing {

// A real service on a free loopback port over a real Firebird database holding a few known
// products, built by the program's own set-up from a ServerTallyra.ini written for the test.
class ServiceFixture : public ::testing::TestWithParam<Backend> {
protected:
    static constexpr const char* kUser = "coletor";
    static constexpr const char* kPassword = "s3nha;Forte";

    void SetUp() override;
    void TearDown() override;

    // A client with the service's Basic credentials.
    std::unique_ptr<httplib::Client> client(bool withCredentials = true) const;
    httplib::Result post(const std::string& path, const std::string& body) const;
    std::string listPage(const std::string& body) const; // asserts status 200

    double stockOf(int code) const;
    // The journal in order, a row as "user|client|code|kind|value|before|after|operation id".
    std::vector<std::string> journalRows() const;
    double priceOf(int code) const;
    // Starts the service again from a file whose [Servico] section is `serviceSection`.
    void restartService(const std::string& serviceSection);
    // The [Servico] section of the test's user with a password hashed `iterations` times.
    static std::string serviceSection(int iterations = 1000);

    std::unique_ptr<TestDatabase> db;
    std::filesystem::path dir;
    std::unique_ptr<tallyra::app::ServerSetup> setup;
    int port = 0;
};

} // namespace tallyra::testing
