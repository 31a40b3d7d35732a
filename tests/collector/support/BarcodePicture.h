#pragma once

#include <QImage>
#include <QString>

#include <ZXing/BarcodeFormat.h>

namespace tallyra::testing {

// A camera-like picture of a barcode: the code drawn with ZXing's writer, black on white, on a
// grey background of frameSize, as a label held in front of a camera. Null when the writer
// refuses the text for that format.
QImage barcodePicture(ZXing::BarcodeFormat format, const QString& text,
                      const QSize& frameSize = QSize(640, 480));

// A picture of frameSize with nothing to read on it.
QImage blankPicture(const QSize& frameSize = QSize(640, 480));

} // namespace tallyra::testing
