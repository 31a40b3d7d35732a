#pragma once

#include <QLocale>
#include <QString>

namespace tallyra::app {

// Numbers as a Brazilian reads them, whatever the machine's own locale: decimal comma and
// the dot between thousands.
QLocale localeBrasileiro();

// A quantity in its shortest exact form: 2,5; 12; 1.234,75.
QString quantidadeBr(double value);

// A price or an amount of money, two decimals: 13,50; -28,00; 1.234,50.
QString valorBr(double value);

} // namespace tallyra::app
