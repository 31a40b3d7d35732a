#pragma once

#include <QImage>
#include <QString>

namespace tallyra::app {

// Light border around the symbol, in modules, that a scanner needs to find the code.
inline constexpr int kQrQuietZone = 4;

// The QR code of `texto` (level L, mode chosen from the text, smallest version, mask by the
// penalty rules) as a bitmap of one pixel per module including the quiet zone: (N + 8)²
// pixels for an N × N symbol, opaque black on opaque white. A null image when `texto` is
// empty or cannot be encoded.
QImage QrCodeImage(const QString& texto);

} // namespace tallyra::app
