#include "server/service/HostNames.h"

#include <gtest/gtest.h>

#include <vector>

namespace tallyra::service {
namespace {

TEST(HostNames, OnlyTheMachinesOwnNamesAndAddressesPass) {
    const std::vector<std::string> names{"localhost", "127.0.0.1",     "::1",
                                         "LOJA-PC",   "loja-pc.local", "192.168.0.10"};
    struct Case {
        const char* header;
        bool passes;
    };
    const Case cases[] = {
        {"192.168.0.10:8183", true},
        {"192.168.0.10", true},
        {"loja-pc:8183", true},        // case does not matter
        {"Loja-PC.local.:8183", true}, // a fully qualified name's final dot
        {"localhost:8182", true},
        {"[::1]:8182", true},
        {" 127.0.0.1:8182 ", true},
        {"evil.example:8183", false}, // a rebound name
        {"192.168.0.11:8183", false},
        {"192.168.0.10.evil.example", false},
        {"192.168.0.10:8183@evil.example", false},
        {"192.168.0.10:", false},
        {"192.168.0.10:99999x", false},
        {"[::1", false},
        {"[::1]x", false},
        {"::1", false}, // an IPv6 address without brackets is not a host header
        {"", false},
        {"loja-pc/..", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hostIsOneOf(c.header, names), c.passes) << '"' << c.header << '"';
    EXPECT_FALSE(hostIsOneOf("localhost", std::vector<std::string>{})) << "no names, no host";
}

} // namespace
} // namespace tallyra::service
