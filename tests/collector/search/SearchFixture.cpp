/*
 * Runs the product search screen for tests: it sets up the module, opens the screen, types
 * searches, scrolls, waits for rest and reads back rows or painted pixels. SetUp creates the
 * module that the screen and the change queue both use, so connectTo, fila and openScreen come
 * after it and TearDown removes the module last. pagesAsked counts the screen's
 * carregamentoIniciado signals and tells how many pages an action caused. The user and password
 * are shared with the queue's callbacks under a mutex.
 */
#include "tests/collector/search/SearchFixture.h"

#include "collector/data/BackgroundCall.h"
#include "collector/data/NumberText.h"
#include "collector/overlays/TLoading.h"
#include "collector/overlays/TOverlayLayer.h"
#include "collector/search/TProdutoListModel.h"
#include "collector/search/TProdutoListView.h"
#include "collector/widgets/TTapImage.h"
#include "tests/collector/support/MessageBoxes.h"
#include "tests/collector/support/WaitFor.h"

#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

using tallyra::collector::BackgroundCall;
using tallyra::collector::TFrmPesquisaProduto;
using tallyra::collector::TLoading;

namespace tallyra::testing {

void SearchFixture::SetUp() {
    module = std::make_unique<Tdm>();
    module->setRequestTimeout(std::chrono::seconds(20));
}

void SearchFixture::TearDown() {
    if (screen) {
        dismissMessages(screen);
        screen->close();
    }
    // The order matters: background calls end and their events are delivered while the screen
    // still exists, then the screen goes, then the queue, whose callbacks use the module, and at
    // last the module.
    EXPECT_TRUE(BackgroundCall::waitAll(std::chrono::seconds(60)));
    settle();
    delete screen.data();
    m_fila.reset();
    module.reset();
}

void SearchFixture::connectTo(const QUrl& baseUrl, const QString& user, const QString& password) {
    module->setBaseUrl(baseUrl);
    module->setCredentials(user, password);
    {
        // The inner block gives the lock back before the queue is called, so setUsuario does not
        // run with it held.
        std::lock_guard lock(m_credenciais);
        m_usuario = user;
        m_senha = password;
    }
    if (m_fila)
        m_fila->setUsuario(user);
}

tallyra::collector::FilaAlteracoes& SearchFixture::fila() {
    using tallyra::collector::DestinoEnvio;
    using tallyra::collector::EnviadorAlteracoes;
    // Built on first use and kept: later calls give the same queue, and a user set before that is
    // handed over at creation.
    if (m_fila)
        return *m_fila;
    EnviadorAlteracoes::Ligacoes envio;
    // The address is read from the module at each call, so a later connectTo takes effect without
    // building the queue again.
    envio.destino = [this] {
        const QUrl url = module->baseUrl();
        return DestinoEnvio{url, module->impressaoConfirmada(url)};
    };
    // The user asked for is ignored; the answer is the password last given to connectTo.
    envio.senha = [this](const QString&) {
        std::lock_guard lock(m_credenciais);
        return std::optional<QString>(m_senha);
    };
    EnviadorAlteracoes::Ajustes ajustes;
    // Long enough for a loaded machine: a slow answer is not taken for a missing network.
    ajustes.tempoLimite = std::chrono::seconds(30);
    // Pauses of an hour do not run out during a test, so nothing happens in the middle of one
    // because a pause ended.
    ajustes.pausaInicial = std::chrono::hours(1);
    ajustes.pausaMaxima = std::chrono::hours(1);
    ajustes.intervaloSonda = std::chrono::milliseconds(0);
    ajustes.locale = QLocale();
    m_fila = std::make_unique<tallyra::collector::FilaAlteracoes>(module->databasePath(),
                                                                  std::move(envio), ajustes);
    m_fila->setUsuario(m_usuario);
    m_fila->iniciar();
    return *m_fila;
}

TFrmPesquisaProduto* SearchFixture::openScreen() {
    screen = new TFrmPesquisaProduto(*module);
    tallyra::collector::FrmPesquisaProduto = screen;
    // Connected before show, because the first paint already asks for page 1 and that request has
    // to be counted.
    QObject::connect(screen, &TFrmPesquisaProduto::carregamentoIniciado, screen,
                     [this] { ++pagesAsked; });
    screen->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(screen));
    // The first paint of the empty list asks for page 1.
    EXPECT_TRUE(waitFor([this] { return pagesAsked > 0; }));
    return screen;
}

::testing::AssertionResult SearchFixture::waitIdle() {
    const auto idle = [this] {
        return screen && !screen->carregando() && BackgroundCall::running() == 0 &&
               !TLoading::Layout;
    };
    // A page that arrives may start the next one at the paint it causes: at rest means still
    // idle once the events that followed have run.
    for (int round = 0; round < 20; ++round) {
        if (!waitFor(idle))
            break;
        settle();
        // Idle seen once is not enough: only a screen that is still idle after settle counts as at
        // rest. Otherwise another round starts, up to twenty.
        if (idle())
            return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the screen did not come to rest";
}

QStringList SearchFixture::rowKeys() const {
    QStringList keys;
    const auto* model = screen->model();
    // Goes by count(), which leaves out the retry row, as that row has no product behind it.
    for (int row = 0; row < model->count(); ++row) {
        const auto& produto = model->produto(row);
        keys.append(produto.descricao + u'|' + tallyra::collector::productCodeText(produto.codigo) +
                    u'|' + produto.codBarra);
    }
    return keys;
}

int SearchFixture::scrollToEnd() {
    const int before = pagesAsked;
    // Stops at the end of the list or at a failed page, which scrolling does not ask for again;
    // the limit of 500 rounds keeps a list that never ends from hanging the test.
    for (int round = 0; round < 500 && !screen->fimDaLista() && !screen->falhou(); ++round) {
        QScrollBar* bar = screen->lv_produto->verticalScrollBar();
        bar->setValue(bar->maximum());
        // Painting is what asks for the next page. If the bar is already at its maximum, setValue
        // changes nothing, so the paint is forced here.
        screen->lv_produto->viewport()->repaint();
        settle();
        if (!waitIdle())
            break;
    }
    return pagesAsked - before;
}

void SearchFixture::search(const QString& text) {
    screen->edtBuscaProduto->setText(text);
    // The click is sent straight to the widget, without hit-testing, so something lying over it
    // would not stop it.
    QTest::mouseClick(screen->rectBuscaProduto, Qt::LeftButton);
}

QImage SearchFixture::paintedList() const {
    return screen->lv_produto->viewport()->grab().toImage();
}

int pixelsNear(const QImage& image, const QRect& area, QRgb color, int tolerance) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const qreal ratio = image.devicePixelRatio();
    // The area is in widget coordinates while the image has device pixels: at a ratio of 2, a left
    // edge of 10 becomes pixel 20. The count is in device pixels too, so it grows with the ratio.
    const QRect pixels(QPoint(int(area.left() * ratio), int(area.top() * ratio)),
                       QPoint(int(area.right() * ratio), int(area.bottom() * ratio)));
    int count = 0;
    // Clipped to the image, so an area that reaches outside it counts only the part inside.
    for (int y = std::max(0, pixels.top()); y <= std::min(rgb.height() - 1, pixels.bottom()); ++y) {
        for (int x = std::max(0, pixels.left()); x <= std::min(rgb.width() - 1, pixels.right());
             ++x) {
            const QRgb pixel = rgb.pixel(x, y);
            // Each channel is compared on its own with the limits included: for a red of 200 and a
            // tolerance of 5, 195 to 205 match.
            if (std::abs(qRed(pixel) - qRed(color)) <= tolerance &&
                std::abs(qGreen(pixel) - qGreen(color)) <= tolerance &&
                std::abs(qBlue(pixel) - qBlue(color)) <= tolerance)
                ++count;
        }
    }
    return count;
}

} // namespace tallyra::testing
