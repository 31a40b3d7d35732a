#pragma once

#include <QRgb>
#include <QString>

// The brand's colour, written once for every screen: the title bars, the accent of texts, icons
// and buttons.
namespace tallyra::collector::marca {

inline constexpr QRgb kCor = 0xFF4D7EC3;

// The colour as style sheets write it: "#4D7EC3".
QString cor();
// A style sheet in which "@marca" stands for the brand's colour.
QString estilo(QString css);

} // namespace tallyra::collector::marca
