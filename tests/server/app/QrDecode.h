#pragma once

#include <QImage>
#include <QString>

namespace tallyra::testing {

// Reads the QR code in `image` back with ZXing; an empty text when none is found.
// `ecLevel`, when given, receives the symbol's error correction level ("L", "M", ...).
QString decodeQrCode(const QImage& image, QString* ecLevel = nullptr);

} // namespace tallyra::testing
