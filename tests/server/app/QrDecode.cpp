/*
 * Turns an image into the text of its QR code by handing ZXing a grayscale copy; a null image and
 * a failed read both come back as an empty string.
 */
#include "QrDecode.h"

// Text and level as UTF-8 std::string.
#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

namespace tallyra::testing {

QString decodeQrCode(const QImage& image, QString* ecLevel) {
    if (image.isNull())
        return {};
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    // The view borrows gray's pixels, so gray must outlive the read. QImage pads rows to 4 bytes,
    // hence the explicit stride: 29 pixels take 32 bytes.
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(),
                                ZXing::ImageFormat::Lum, static_cast<int>(gray.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (!result.isValid())
        return {};
    if (ecLevel)
        *ecLevel = QString::fromStdString(result.ecLevel());
    return QString::fromStdString(result.text());
}

} // namespace tallyra::testing
