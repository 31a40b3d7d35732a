#include "server/app/QrCode.h"

#include <memory>

#include <qrencode.h>

namespace tallyra::app {

namespace {

struct QrCodeDeleter {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

} // namespace

QImage QrCodeImage(const QString& texto) {
    if (texto.isEmpty())
        return {};

    // Version 0 asks for the smallest version that holds the text; the 8-bit hint only
    // covers characters outside the numeric and alphanumeric sets, so an address's digits
    // and dots still select the alphanumeric mode. Case matters in the text.
    const QByteArray utf8 = texto.toUtf8();
    const std::unique_ptr<QRcode, QrCodeDeleter> code(
        QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1));
    if (!code || code->width <= 0)
        return {};

    const int modules = code->width;
    const int side = modules + 2 * kQrQuietZone;
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(QColor(0xFF, 0xFF, 0xFF, 0xFF));
    const QRgb dark = qRgba(0x00, 0x00, 0x00, 0xFF);
    for (int row = 0; row < modules; ++row) {
        const unsigned char* cells = code->data + static_cast<std::ptrdiff_t>(row) * modules;
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(row + kQrQuietZone));
        for (int column = 0; column < modules; ++column) {
            // Bit 0 of each cell tells a dark module; the other bits describe its role.
            if (cells[column] & 0x01)
                line[column + kQrQuietZone] = dark;
        }
    }
    return image;
}

} // namespace tallyra::app
