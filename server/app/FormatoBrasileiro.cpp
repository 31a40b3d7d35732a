#include "server/app/FormatoBrasileiro.h"

#include <cmath>

namespace tallyra::app {

QLocale localeBrasileiro() {
    return QLocale(QLocale::Portuguese, QLocale::Brazil);
}

QString quantidadeBr(double value) {
    // Sums of fractions (0,1 + 0,2) are shown as the quantities typed, not as their binary
    // remainder; -0 is 0.
    const double shown = std::round(value * 1e6) / 1e6;
    return localeBrasileiro().toString(shown == 0 ? 0.0 : shown, 'f',
                                       QLocale::FloatingPointShortest);
}

QString valorBr(double value) {
    const double shown = std::round(value * 100) / 100;
    return localeBrasileiro().toString(shown == 0 ? 0.0 : shown, 'f', 2);
}

} // namespace tallyra::app
