/*
 * Checks how the machine's own IPv4 address is chosen, in two ways. ChooseMachineIpv4 is fed
 * made-up resolver answers and interface addresses, so its outcome is the same on any machine.
 * GetIpMachine runs against the real network, so only the form of its answer can be checked, after
 * the test has looked at the interfaces itself to see whether an answer is due.
 */
#include "server/app/NetworkAddress.h"

#include <gtest/gtest.h>

#include <QNetworkInterface>

namespace tallyra::app {
namespace {

QList<QHostAddress> addresses(std::initializer_list<const char*> texts) {
    QList<QHostAddress> list;
    for (const char* text : texts)
        list.append(QHostAddress(QString::fromLatin1(text)));
    return list;
}

TEST(ChooseMachineIpv4, TakesTheFirstReachableIpv4Address) {
    struct Case {
        const char* name;
        QList<QHostAddress> resolved;
        QList<QHostAddress> interfaces;
        const char* expected;
    };
    const Case cases[] = {
        {"resolver answer first", addresses({"192.168.0.10", "10.0.0.5"}), addresses({"10.0.0.5"}),
         "192.168.0.10"},
        {"loopback answer falls back to an interface", addresses({"127.0.1.1"}),
         addresses({"192.168.1.20"}), "192.168.1.20"},
        {"IPv6 answers are passed over", addresses({"::1", "fe80::1", "fd00::2", "10.1.2.3"}),
         addresses({"192.168.1.20"}), "10.1.2.3"},
        {"loopback and any-address skipped among interfaces", addresses({"127.0.0.1"}),
         addresses({"127.0.0.1", "0.0.0.0", "fd00::2", "172.16.4.9"}), "172.16.4.9"},
        {"no network at all", addresses({"127.0.0.1", "::1"}), addresses({}), ""},
        {"nothing resolved, nothing up", addresses({}), addresses({}), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Qt compares a null and an empty QString as equal, so the rows expecting "" accept
        // either.
        EXPECT_EQ(ChooseMachineIpv4(c.resolved, c.interfaces), QString::fromLatin1(c.expected));
    }
}

TEST(GetIpMachine, AnswersAReachableIpv4AddressOrNothing) {
    const QString address = GetIpMachine();

    bool anyInterfaceAddress = false;
    for (const QNetworkInterface& networkInterface : QNetworkInterface::allInterfaces()) {
        const auto flags = networkInterface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) ||
            !flags.testFlag(QNetworkInterface::IsRunning) ||
            flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : networkInterface.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol && !entry.ip().isLoopback())
                anyInterfaceAddress = true;
        }
    }

    // Skipped only when both are empty: an interface with an address and an empty answer must go
    // on and fail below.
    if (!anyInterfaceAddress && address.isEmpty())
        GTEST_SKIP() << "this machine has no IPv4 network";
    // A machine with a network always gets an answer, even when its name resolves to
    // loopback only.
    ASSERT_FALSE(address.isEmpty());
    QHostAddress parsed;
    ASSERT_TRUE(parsed.setAddress(address)) << address.toStdString();
    EXPECT_EQ(parsed.protocol(), QAbstractSocket::IPv4Protocol);
    EXPECT_FALSE(parsed.isLoopback());
    EXPECT_EQ(address, address.trimmed());
    // Another spelling of the same address would parse too, but not come back as the same text.
    EXPECT_EQ(parsed.toString(), address); // plain dotted decimal
}

} // namespace
} // namespace tallyra::app
