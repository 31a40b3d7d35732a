#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

namespace tallyra::app {

// The machine's IPv4 address as dotted decimal text, for a handheld on the LAN to reach.
// First the host lookup of the machine's own name, in the resolver's order; loopback
// answers (Linux resolves its own name to 127.0.1.1) are skipped, and without a usable one
// the first IPv4 address of an interface that is up is taken. Empty when the machine has
// no network at all.
QString GetIpMachine();

// The choice GetIpMachine makes, on addresses already gathered: the first usable IPv4
// address of `resolved`, else the first of `interfaceAddresses`; empty when neither has one.
QString ChooseMachineIpv4(const QList<QHostAddress>& resolved,
                          const QList<QHostAddress>& interfaceAddresses);

} // namespace tallyra::app
