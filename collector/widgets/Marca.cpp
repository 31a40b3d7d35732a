/*
 * Turns the brand colour constant into style sheet text and fills it into style sheets.
 */
#include "collector/widgets/Marca.h"

#include <QColor>

namespace tallyra::collector::marca {

QString cor() {
    return QColor(kCor).name(QColor::HexRgb).toUpper();
}

QString estilo(QString css) {
    return css.replace(QStringLiteral("@marca"), cor());
}

} // namespace tallyra::collector::marca
