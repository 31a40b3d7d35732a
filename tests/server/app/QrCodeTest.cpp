#include "server/app/QrCode.h"

#include "QrDecode.h"

#include <gtest/gtest.h>

#include <QColor>

namespace tallyra::app {
namespace {

struct QrCase {
    const char* text;
    int side; // (N + 8) pixels for an N × N symbol
};

class QrCodeImageTest : public ::testing::TestWithParam<QrCase> {};

TEST_P(QrCodeImageTest, OnePixelPerModuleWithQuietZoneAndDecodesBack) {
    const QrCase& c = GetParam();
    const QString text = QString::fromUtf8(c.text);
    const QImage image = QrCodeImage(text);

    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), c.side);
    EXPECT_EQ(image.height(), c.side);
    QString level;
    EXPECT_EQ(testing::decodeQrCode(image, &level), text);
    EXPECT_EQ(level, QStringLiteral("L"));

    // Only opaque black and opaque white, and the four-module border is all white.
    bool onlyBlackWhite = true;
    bool quietZoneWhite = true;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (pixel != 0xFF000000u && pixel != 0xFFFFFFFFu)
                onlyBlackWhite = false;
            const bool border = x < kQrQuietZone || y < kQrQuietZone ||
                                x >= image.width() - kQrQuietZone ||
                                y >= image.height() - kQrQuietZone;
            if (border && pixel != 0xFFFFFFFFu)
                quietZoneWhite = false;
        }
    }
    EXPECT_TRUE(onlyBlackWhite);
    EXPECT_TRUE(quietZoneWhite);
    // The symbol's top-left finder pattern starts right inside the quiet zone.
    EXPECT_EQ(image.pixel(kQrQuietZone, kQrQuietZone), 0xFF000000u);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, QrCodeImageTest,
    ::testing::Values(QrCase{"192.168.0.10", 29},    // version 1, 21 modules
                      QrCase{"10.0.0.1", 29},        // version 1
                      QrCase{"255.255.255.255", 29}, // 15 alphanumeric characters still fit
                      // Lower case forces byte mode: 30 bytes need version 2 (25 modules).
                      QrCase{"servidor-estoque.loja.local:81", 33}));

TEST(QrCodeImage, EmptyTextGivesNoImage) {
    EXPECT_TRUE(QrCodeImage(QString()).isNull());
}

} // namespace
} // namespace tallyra::app
