// The app's wiring of the screens that ask for a scan to the camera screen: the search screen
// and the connection screen against a stand-in product server, with a stand-in camera feeding
// pictures to the real reader.
#include "collector/app/Ligacoes.h"
#include "collector/app/FrmConexao.h"
#include "collector/app/Principal.h"
#include "collector/camera/FrmCamera.h"
#include "collector/widgets/TTapImage.h"
#include "tests/collector/search/SearchFixture.h"
#include "tests/collector/support/BarcodePicture.h"
#include "tests/collector/support/ProductStub.h"
#include "tests/collector/support/TestVideoSource.h"
#include "tests/collector/support/WaitFor.h"

#include <memory>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace tallyra::collector;
using namespace tallyra::testing;

namespace {

class Ligacoes : public SearchFixture {
public:
    void SetUp() override {
        SearchFixture::SetUp();
        stub.setProducts({ProductStub::product(7, "ARROZ TIPO 1 5KG", 12.5, "", 3, 10)});
        connectTo(stub.baseUrl(), QStringLiteral("coletor"), QStringLiteral("senha"));
        principal = std::make_unique<TFrmPrincipal>();
        ligacoes = std::make_unique<TLigacoes>(*module, fila(), *principal);
        ligacoes->LigarPesquisa(*openScreen());
        ASSERT_TRUE(waitIdle());
        // Page 1, then the empty page 2 that ended the paging.
        ASSERT_EQ(stub.requestCount(), 2u);
    }

    void TearDown() override {
        if (conexao)
            conexao->close();
        SearchFixture::TearDown();
        ligacoes.reset();
        principal.reset();
    }

    // The camera shows these pictures, one a frame, over and over.
    TFrmCamera& cameraShowing(QList<QImage> pictures) {
        TFrmCamera& camera = ligacoes->camera();
        camera.setVideoSource(std::make_unique<TestVideoSource>(std::move(pictures)));
        return camera;
    }

    // The connection screen of the app, wired as the app wires it.
    TFrmConexao* openConexao() {
        conexao = new TFrmConexao(*module); // frees itself when closed
        ligacoes->LigarConexao(*conexao);
        conexao->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(conexao));
        return conexao;
    }

    ProductStub stub;
    std::unique_ptr<TFrmPrincipal> principal;
    std::unique_ptr<TLigacoes> ligacoes;
    QPointer<TFrmConexao> conexao;
};

} // namespace

TEST_F(Ligacoes, AScanReachesTheSearchWholeAndIsSearchedByBarcode) {
    // Longer than the 13 characters the field takes when typed.
    const QString code = QStringLiteral("ABC-1234567890-XYZ99");
    TFrmCamera& camera = cameraShowing({barcodePicture(ZXing::BarcodeFormat::Code128, code)});
    QTest::mouseClick(screen->rectCamera, Qt::LeftButton);
    EXPECT_TRUE(camera.isVisible());
    EXPECT_EQ(camera.lblInstrucao->text(), TFrmCamera::instrucaoPadrao());
    ASSERT_TRUE(waitFor([&] { return stub.requestCount() >= 3u; }));
    ASSERT_TRUE(waitIdle());

    EXPECT_FALSE(camera.isVisible());
    EXPECT_EQ(screen->edtBuscaProduto->text(), code);
    EXPECT_EQ(screen->CameraBarras, QStringLiteral("NUMEROS"));
    const auto requests = stub.requests();
    EXPECT_EQ(requests[2].termo_busca, code.toStdString());
    EXPECT_EQ(requests[2].camerabarras, "NUMEROS");
    EXPECT_EQ(requests[2].pagina, "1");
}

TEST_F(Ligacoes, ACancelledScanSearchesAnEmptyCodeByBarcode) {
    screen->edtBuscaProduto->setText(QStringLiteral("ARROZ"));
    TFrmCamera& camera = cameraShowing({blankPicture()});
    QTest::mouseClick(screen->rectCamera, Qt::LeftButton);
    ASSERT_TRUE(camera.isVisible());
    QTest::mouseClick(camera.btnCancelar, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return stub.requestCount() >= 3u; }));
    ASSERT_TRUE(waitIdle());

    EXPECT_EQ(screen->edtBuscaProduto->text(), QString());
    EXPECT_EQ(stub.requests()[2].termo_busca, "");
    EXPECT_EQ(stub.requests()[2].camerabarras, "NUMEROS");
}

TEST_F(Ligacoes, AReadingGoesToTheScreenThatAskedForItAndToNoOther) {
    TFrmConexao* tela = openConexao();
    TFrmCamera& camera = cameraShowing(
        {barcodePicture(ZXing::BarcodeFormat::QRCode, QStringLiteral("192.168.0.10"))});
    QTest::mouseClick(tela->btnLerQrCode, Qt::LeftButton);
    ASSERT_TRUE(camera.isVisible());
    EXPECT_EQ(camera.lblInstrucao->text(),
              QStringLiteral("Aponte a câmera para o QR Code da tela do servidor"));
    ASSERT_TRUE(waitFor([&] { return tela->edtServidor->text() == u"192.168.0.10"; }));
    settle();
    EXPECT_EQ(screen->edtBuscaProduto->text(), QString());
    EXPECT_EQ(stub.requestCount(), 2u);

    // Then the search asks: the code is its own, with its own instruction, and the connection
    // screen keeps its address.
    cameraShowing({barcodePicture(ZXing::BarcodeFormat::EAN13, QStringLiteral("7890000000604"))});
    QTest::mouseClick(screen->rectCamera, Qt::LeftButton);
    EXPECT_EQ(camera.lblInstrucao->text(), TFrmCamera::instrucaoPadrao());
    ASSERT_TRUE(waitFor([&] { return stub.requestCount() >= 3u; }));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(screen->edtBuscaProduto->text(), QStringLiteral("7890000000604"));
    EXPECT_EQ(tela->edtServidor->text(), QStringLiteral("192.168.0.10"));
}
