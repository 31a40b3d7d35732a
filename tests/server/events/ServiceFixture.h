#pragma once

#include "server/events/Tdm.h"
#include "server/service/PasswordHash.h"
#include "server/service/ServiceHost.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <string>

namespace tallyra::testing {

// A real service on a free loopback port over a real Firebird database holding a few known
// products, with the start-up data module `dm` connected to it.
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
    double priceOf(int code) const;
    void restartService(const tallyra::service::ServiceSettings& settings);

    std::unique_ptr<TestDatabase> db;
    tallyra::service::ServiceHost host;
    tallyra::service::ServiceSettings settings;
    int port = 0;
};

} // namespace tallyra::testing
