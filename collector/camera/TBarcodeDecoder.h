#pragma once

#include <QImage>
#include <QObject>
#include <QString>

namespace tallyra::collector {

// Reads barcodes out of camera pictures with ZXing: EAN-13, EAN-8, UPC-A, UPC-E, Code 128 and
// QR codes. An object of this class lives on a thread of its own, so the reading never holds
// up the screen.
class TBarcodeDecoder final : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The text of the first code found in picture; empty when there is none. Any thread.
    static QString read(const QImage& picture);

public slots:
    // Reads picture and answers with `decoded`.
    void decode(const QImage& picture);

signals:
    // The code read from the picture given to decode; empty when none was found.
    void decoded(const QString& text);
};

} // namespace tallyra::collector
