// The camera screen and its reader: real ZXing decoding of pictures drawn by ZXing's writer,
// fed through a stand-in camera into the screen's video sink.
#include "collector/camera/FrmCamera.h"
#include "collector/camera/TBarcodeDecoder.h"
#include "collector/camera/TCameraPreview.h"
#include "collector/camera/TStableRead.h"
#include "tests/collector/support/BarcodePicture.h"
#include "tests/collector/support/TestVideoSource.h"
#include "tests/collector/support/WaitFor.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace tallyra::collector;
using namespace tallyra::testing;
using ZXing::BarcodeFormat;

namespace {

// Both codes need a valid check digit. Here the first twelve digits, weighted 1 and 3 in turn,
// give 22 + 3 * 8 = 46, and 4 more reach 50, hence the final 4. Changing a digit means working out
// the last one again.
const QString kEan13 = QStringLiteral("7890000000604");
const QString kOtherEan13 = QStringLiteral("7891000315507");

// The camera screen over a stand-in camera; closes and frees it at the end.
class CameraScreen : public ::testing::Test {
public:
    // Runs while the fixture's members still exist, so an end signalled by close() can still write
    // to result and ended. The pointer is null if the test never showed a screen or the screen is
    // already gone.
    void TearDown() override {
        if (camera)
            camera->close();
        delete camera.data();
        settle();
    }

    // Shows the screen over a source of the given pictures; answers the source.
    TestVideoSource* showOver(QList<QImage> pictures, bool manual, bool present = true) {
        camera = new TFrmCamera;
        auto source = std::make_unique<TestVideoSource>(std::move(pictures), true, present);
        source->setManual(manual);
        // Taken before the move, which leaves the unique_ptr empty. The screen owns the source
        // from then on, so the pointer returned must not outlive the screen.
        TestVideoSource* raw = source.get();
        camera->setVideoSource(std::move(source));
        // Connected before the screen is shown, so that an end signalled during the showing is
        // recorded too.
        QObject::connect(camera, &TFrmCamera::leituraTerminada,
                         [this](int ModalResult, const QString& codigo) {
                             result = ModalResult;
                             ended.push_back(codigo);
                         });
        // Returns while the screen is still open; the outcome arrives later through the signal
        // connected above.
        camera->ShowModal();
        return raw;
    }

    // Sends one frame and waits until the reader has answered for it; answers what it read.
    QString readOne(TestVideoSource& source) {
        // The spy must exist before the frame is sent, or a quick answer would be missed. Being
        // local, it counts this frame's answer from zero.
        QSignalSpy read(camera.data(), &TFrmCamera::quadroLido);
        source.sendNext();
        // The timeout text differs from an empty string, which means the frame was read and held
        // no code.
        if (!waitFor([&] { return read.count() > 0; }))
            return QStringLiteral("<sem resposta>");
        return read.at(0).at(0).toString();
    }

    QPointer<TFrmCamera> camera;
    // Empty until the screen ends, which keeps "still open" apart from a cancel.
    std::optional<int> result;
    QStringList ended; // the code of every end signalled, in order
};

} // namespace

// Text must come back digit for digit: the UPC-A code keeps its twelve digits and gains no leading
// zero as an EAN-13 would.
TEST(BarcodeDecoder, ReadsEveryFormatOfTheAppFromARenderedPicture) {
    const struct {
        BarcodeFormat format;
        const char* text;
        const char* read;
    } cases[] = {
        {BarcodeFormat::EAN13, "7890000000604", "7890000000604"},
        {BarcodeFormat::EAN8, "96385074", "96385074"},
        {BarcodeFormat::UPCA, "036000291452", "036000291452"},
        {BarcodeFormat::UPCE, "01234565", "01234565"},
        {BarcodeFormat::Code128, "PRODUTO-0042", "PRODUTO-0042"},
        {BarcodeFormat::QRCode, "192.168.0.10", "192.168.0.10"},
    };
    for (const auto& c : cases) {
        const QImage picture = barcodePicture(c.format, QString::fromLatin1(c.text));
        // Stops here if the picture could not be drawn, so that a writer's failure is not taken
        // for a reader's.
        ASSERT_FALSE(picture.isNull()) << c.text;
        EXPECT_EQ(TBarcodeDecoder::read(picture).toStdString(), c.read);
    }
    EXPECT_EQ(TBarcodeDecoder::read(blankPicture()), QString());
    EXPECT_EQ(TBarcodeDecoder::read(QImage()), QString());
}

// A different code starts the count again: in A, B, B the B replaces A and the next B confirms it.
// An empty read breaks the run, so A, empty, A yields nothing, and two empty reads are no code.
TEST(StableRead, TakesACodeOnlyWhenTwoConsecutiveFramesReadIt) {
    const struct {
        std::vector<const char*> frames;
        std::optional<const char*> taken; // at the last frame
    } cases[] = {
        {{"A"}, std::nullopt},           {{"A", "A"}, "A"},      {{"A", "B"}, std::nullopt},
        {{"A", "B", "A"}, std::nullopt}, {{"A", "B", "B"}, "B"}, {{"A", "", "A"}, std::nullopt},
        {{"", ""}, std::nullopt},
    };
    for (const auto& c : cases) {
        TStableRead stable;
        std::optional<QString> taken;
        // Each answer overwrites the one before, so what counts is the answer to the last frame.
        for (const char* frame : c.frames)
            taken = stable.feed(QString::fromLatin1(frame));
        ASSERT_EQ(taken.has_value(), c.taken.has_value()) << c.frames.size();
        if (c.taken) {
            EXPECT_EQ(*taken, QString::fromLatin1(*c.taken));
        }
    }
}

TEST_F(CameraScreen, ClosesWithTheCodeOnTheSecondConsecutiveRead) {
    TestVideoSource* source =
        showOver({barcodePicture(BarcodeFormat::EAN13, kEan13)}, /*manual*/ true);
    EXPECT_TRUE(camera->isVisible());
    EXPECT_TRUE(source->running());

    EXPECT_EQ(readOne(*source), kEan13);
    EXPECT_TRUE(camera->isVisible()) << "one read is not enough";
    EXPECT_EQ(readOne(*source), kEan13);
    // readOne returns on the reader's answer to the frame, which is a different signal from the
    // end of the showing, so the end is waited for separately.
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));

    EXPECT_EQ(*result, mrOk);
    EXPECT_FALSE(camera->isVisible());
    EXPECT_FALSE(source->running());
    EXPECT_EQ(camera->codigo(), kEan13);
    // One end per showing, with the code it read.
    settle();
    EXPECT_EQ(ended, QStringList{kEan13});
}

// The first code is seen twice, in frames 1 and 4, but with other frames in between, so it is not
// taken. Frames 5 and 6 agree and close the screen with the other code.
TEST_F(CameraScreen, ACodeFromANeighbouringLabelInBetweenIsNotTaken) {
    TestVideoSource* source =
        showOver({barcodePicture(BarcodeFormat::EAN13, kEan13),
                  barcodePicture(BarcodeFormat::EAN13, kOtherEan13), blankPicture(),
                  barcodePicture(BarcodeFormat::EAN13, kEan13),
                  barcodePicture(BarcodeFormat::EAN13, kOtherEan13),
                  barcodePicture(BarcodeFormat::EAN13, kOtherEan13)},
                 /*manual*/ true);
    const QString expected[] = {kEan13, kOtherEan13, QString(), kEan13, kOtherEan13};
    for (const QString& text : expected) {
        EXPECT_EQ(readOne(*source), text);
        EXPECT_TRUE(camera->isVisible());
        EXPECT_FALSE(result.has_value());
    }
    EXPECT_EQ(readOne(*source), kOtherEan13);
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_EQ(*result, mrOk);
    EXPECT_EQ(camera->codigo(), kOtherEan13);
}

TEST_F(CameraScreen, ReadsTheServersQrCodeFromAStreamOfFrames) {
    // Frames come at the camera's pace; those arriving while the reader is busy are only
    // shown.
    TestVideoSource* source =
        showOver({barcodePicture(BarcodeFormat::QRCode, QStringLiteral("192.168.0.10"))}, false);
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_EQ(*result, mrOk);
    EXPECT_EQ(camera->codigo(), QStringLiteral("192.168.0.10"));
    // Two agreeing reads need at least two frames; more may have been sent while the reader was
    // busy, so the exact number is left open.
    EXPECT_GE(source->framesSent(), 2);
    EXPECT_TRUE(camera->preview->hasFrame());
}

TEST_F(CameraScreen, CancelClosesWithoutACodeWhateverWasReadBefore) {
    TestVideoSource* source =
        showOver({barcodePicture(BarcodeFormat::EAN13, kEan13)}, /*manual*/ true);
    // Leaves one read waiting for its confirmation, which the cancel has to discard.
    EXPECT_EQ(readOne(*source), kEan13);
    QTest::mouseClick(camera->btnCancelar, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_EQ(*result, mrCancel);
    EXPECT_EQ(camera->codigo(), QString());
    EXPECT_FALSE(source->running());

    // The Back key of a phone does the same.
    result.reset();
    // The same screen is shown again with the source it already has. The result was cleared first,
    // or the wait below would end at once on the earlier cancel.
    camera->ShowModal();
    QTest::keyClick(camera, Qt::Key_Back);
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_EQ(*result, mrCancel);
    settle();
    // One empty code for each of the two showings. The outer parentheses keep the macro from
    // splitting the list at its comma.
    EXPECT_EQ(ended, (QStringList{QString(), QString()}));
}

// The source has a picture to offer but reports no camera. The screen must stay open until the
// user cancels, and must not end by itself.
TEST_F(CameraScreen, WithoutACameraItSaysSoAndOffersOnlyCancel) {
    TestVideoSource* source = showOver({barcodePicture(BarcodeFormat::EAN13, kEan13)},
                                       /*manual*/ false, /*present*/ false);
    settle();
    EXPECT_TRUE(camera->isVisible());
    EXPECT_FALSE(source->running());
    EXPECT_FALSE(camera->lblInstrucao->isVisible());
    EXPECT_TRUE(camera->btnCancelar->isVisible());
    // Grabbing makes the screen paint itself without a frame ever having arrived; the check covers
    // that a picture results, not what it shows.
    const QImage shown = camera->grab().toImage();
    EXPECT_FALSE(shown.isNull());
    QTest::mouseClick(camera->btnCancelar, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_EQ(*result, mrCancel);
    EXPECT_EQ(camera->codigo(), QString());
}
