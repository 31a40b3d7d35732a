/*
 * Finds the text of a barcode in a picture. read keeps no state: it turns the picture into 8-bit
 * gray and runs ZXing over it, while decode is the slot that calls read and passes the answer on
 * as a signal.
 */
#include "collector/camera/TBarcodeDecoder.h"

#include <ZXing/ReadBarcode.h>

namespace tallyra::collector {

QString TBarcodeDecoder::read(const QImage& picture) {
    if (picture.isNull())
        return QString();
    // Luminance is all the reader needs; the conversion also settles every pixel format a
    // camera may deliver.
    const QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
    // The view borrows gray's pixels without copying them, so gray must live until ReadBarcode
    // returns. The row stride is passed because QImage pads each row to a multiple of four bytes.
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(),
                                ZXing::ImageFormat::Lum, static_cast<int>(gray.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::EAN13 | ZXing::BarcodeFormat::EAN8 |
                     ZXing::BarcodeFormat::UPCA | ZXing::BarcodeFormat::UPCE |
                     ZXing::BarcodeFormat::Code128 | ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (!result.isValid())
        return QString();
    return QString::fromStdString(result.text()); // UTF-8 (ZX_USE_UTF8)
}

void TBarcodeDecoder::decode(const QImage& picture) {
    // Emitted for an empty result too, so each picture gets an answer.
    emit decoded(read(picture));
}

} // namespace tallyra::collector
