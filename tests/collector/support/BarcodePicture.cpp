/*
 * Draws a barcode the way a reader would meet it in a camera frame. The writer turns the text into
 * a bit matrix, which becomes a greyscale image and is then painted, centred on a white label,
 * over a grey background. A text the writer refuses ends the path early with a null image.
 */
#include "tests/collector/support/BarcodePicture.h"

#include <exception>

#include <QPainter>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

namespace tallyra::testing {

namespace {

bool isMatrixCode(ZXing::BarcodeFormat format) {
    return format == ZXing::BarcodeFormat::QRCode;
}

} // namespace

QImage barcodePicture(ZXing::BarcodeFormat format, const QString& text, const QSize& frameSize) {
    const bool matrix = isMatrixCode(format);
    const int width = matrix ? 240 : 400;
    const int height = matrix ? 240 : 160;
    ZXing::BitMatrix bits;
    try {
        bits = ZXing::MultiFormatWriter(format)
                   .setMargin(matrix ? 4 : 20)
                   .encode(text.toStdWString(), width, height);
    } catch (const std::exception&) {
        return QImage();
    }

    QImage code(bits.width(), bits.height(), QImage::Format_Grayscale8);
    for (int y = 0; y < bits.height(); ++y) {
        // Each row is fetched through scanLine because QImage pads rows to four bytes, so the
        // pixels are not one unbroken block.
        uchar* line = code.scanLine(y);
        for (int x = 0; x < bits.width(); ++x)
            line[x] = bits.get(x, y) ? 0 : 255;
    }

    QImage frame(frameSize, QImage::Format_ARGB32);
    frame.fill(QColor(0x70, 0x74, 0x78));
    QPainter painter(&frame);
    // The code is centred by its real size: a 240 by 240 code in a 640 by 480 frame starts at
    // (200, 120), and its white label at (188, 108).
    const QRect label((frameSize.width() - code.width()) / 2,
                      (frameSize.height() - code.height()) / 2, code.width(), code.height());
    painter.fillRect(label.adjusted(-12, -12, 12, 12), Qt::white);
    painter.drawImage(label.topLeft(), code);
    painter.end();
    return frame;
}

QImage blankPicture(const QSize& frameSize) {
    QImage frame(frameSize, QImage::Format_ARGB32);
    frame.fill(QColor(0x70, 0x74, 0x78));
    return frame;
}

} // namespace tallyra::testing
