#include "server/app/NetworkAddress.h"

#include <QHostInfo>
#include <QNetworkInterface>

namespace tallyra::app {

namespace {

bool usableIpv4(const QHostAddress& address) {
    return address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback() &&
           address != QHostAddress(QHostAddress::AnyIPv4);
}

QString firstUsable(const QList<QHostAddress>& addresses) {
    for (const QHostAddress& address : addresses) {
        if (usableIpv4(address))
            return address.toString().trimmed();
    }
    return {};
}

QList<QHostAddress> upInterfaceAddresses() {
    QList<QHostAddress> addresses;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& networkInterface : interfaces) {
        const auto flags = networkInterface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) ||
            !flags.testFlag(QNetworkInterface::IsRunning) ||
            flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        const auto entries = networkInterface.addressEntries();
        for (const QNetworkAddressEntry& entry : entries)
            addresses.append(entry.ip());
    }
    return addresses;
}

} // namespace

QString ChooseMachineIpv4(const QList<QHostAddress>& resolved,
                          const QList<QHostAddress>& interfaceAddresses) {
    QString address = firstUsable(resolved);
    if (address.isEmpty())
        address = firstUsable(interfaceAddresses);
    return address;
}

QString GetIpMachine() {
    const QHostInfo lookup = QHostInfo::fromName(QHostInfo::localHostName());
    const QList<QHostAddress> resolved =
        lookup.error() == QHostInfo::NoError ? lookup.addresses() : QList<QHostAddress>{};
    return ChooseMachineIpv4(resolved, upInterfaceAddresses());
}

} // namespace tallyra::app
