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

// The two ways a client reaches the service; the protocol is the same byte for byte on both.
enum class Transport { Http, Https };

struct ServiceCase {
    Backend backend;
    Transport transport;
};
inline void PrintTo(const ServiceCase& c, std::ostream* os) {
    *os << backendName(c.backend) << (c.transport == Transport::Https ? "/HTTPS" : "/HTTP");
}

// Every backend over every transport, and the cases' names ("Embedded_Https").
std::vector<ServiceCase> allServiceCases();
std::string serviceCaseName(const ::testing::TestParamInfo<ServiceCase>& info);

// A real service on free loopback ports (HTTP and HTTPS) over a real Firebird database holding
// a few known products, built by the program's own set-up from a ServerTallyra.ini written for
// the test; the set-up makes its certificate beside that file. Each case talks to it over its
// transport.
class ServiceFixture : public ::testing::TestWithParam<ServiceCase> {
protected:
    static constexpr const char* kUser = "coletor";
    static constexpr const char* kPassword = "s3nha;Forte";

    void SetUp() override;
    void TearDown() override;

    Backend backend() const { return GetParam().backend; }
    bool secure() const { return GetParam().transport == Transport::Https; }

    // A client of the service over the case's transport (over HTTPS it accepts only the
    // certificate the set-up made), with the service's Basic credentials.
    std::unique_ptr<httplib::Client> client(bool withCredentials = true) const;
    // The same for the service of another set-up on the test's file.
    std::unique_ptr<httplib::Client> clientOf(const tallyra::app::ServerSetup& other,
                                              bool withCredentials = true) const;
    httplib::Result post(const std::string& path, const std::string& body) const;
    std::string listPage(const std::string& body) const; // asserts status 200

    double stockOf(int code) const;
    // The journal in order, a row as "user|client|code|kind|value|before|after|operation id".
    std::vector<std::string> journalRows() const;
    double priceOf(int code) const;
    // Every row of every table of the database, in a text that differs when any value does:
    // compared before and after a request that must change nothing.
    std::string databaseSnapshot() const;
    // Starts the service again from a file whose [Servico] section is `serviceSection`.
    void restartService(const std::string& serviceSection);
    // The [Servico] section of the test's user with a password hashed `iterations` times.
    static std::string serviceSection(int iterations = 1000);

    std::unique_ptr<TestDatabase> db;
    std::filesystem::path dir;
    std::unique_ptr<tallyra::app::ServerSetup> setup;
    int port = 0; // of the case's transport
};

} // namespace tallyra::testing
