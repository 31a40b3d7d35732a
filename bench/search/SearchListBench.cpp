// Figures for the product search list: painting a screenful and scrolling through 5,000 rows,
// the memory a row takes, and how soon a page's rows are on screen after the server's reply.
// Prints figures; asserts nothing.
#include "collector/data/BackgroundCall.h"
#include "collector/data/Dm.h"
#include "collector/data/Produto.h"
#include "collector/search/FrmPesquisaProduto.h"
#include "collector/search/TProdutoListModel.h"
#include "collector/search/TProdutoListView.h"

#include <httplib.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>

using namespace tallyra::collector;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRows = 5000;
constexpr int kPagesTimed = 30;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

std::string productJson(int i) {
    char text[320];
    std::snprintf(text, sizeof text,
                  R"({"CODIGO":%d,"DESCRICAO":"PRODUTO DE TESTE NUMERO %05d 500G",)"
                  R"("PRECOVENDA":%d.%02d,"CODBARRA":"789%010d","QTD_ATUAL":%d,)"
                  R"("PRECOCUSTO":%d.%02d})",
                  i + 1, i, 1 + i % 300, i % 100, i, (i % 7 == 0) ? -(i % 13) : i % 500,
                  1 + i % 200, (i * 7) % 100);
    return text;
}

// A product server on loopback that answers at once, ten rows a page, and notes when it
// handed each reply over.
class PageServer {
public:
    PageServer() {
        // As the real service does: small replies leave at once instead of waiting for the
        // client's delayed acknowledgement.
        m_server.set_tcp_nodelay(true);
        m_server.Post("/listarProduto", [this](const httplib::Request& request,
                                               httplib::Response& response) {
            const int pagina = std::max(1, std::atoi(request.get_param_value("pagina").c_str()));
            const int last = m_ended ? 0 : std::min(kRows, pagina * 10);
            std::string body = "[";
            for (int i = (pagina - 1) * 10; i < last; ++i) {
                if (body.size() > 1)
                    body += ',';
                body += productJson(i);
            }
            body += ']';
            response.set_content(body, "application/json; charset=utf-8");
            m_replied = Clock::now().time_since_epoch().count();
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~PageServer() {
        m_server.stop();
        m_thread.join();
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)); }
    // From now on every page is empty: the list learns the end of the data.
    void end() { m_ended = true; }
    Clock::time_point replied() const {
        return Clock::time_point(Clock::duration(m_replied.load()));
    }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::atomic<Clock::rep> m_replied{0};
    std::atomic<bool> m_ended{false};
};

void pump() {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void summary(const char* what, std::vector<double> values, const char* unit) {
    std::sort(values.begin(), values.end());
    const double median = values[values.size() / 2];
    const double p95 = values[std::min(values.size() - 1, values.size() * 95 / 100)];
    std::printf("%-48s median %8.3f %s   p95 %8.3f %s   max %8.3f %s   (n=%zu)\n", what, median,
                unit, p95, unit, values.back(), unit, values.size());
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dataFolder;
    qputenv("XDG_DATA_HOME", dataFolder.path().toLocal8Bit());
    QApplication app(argc, argv);

    PageServer server;
    Tdm module;
    module.setBaseUrl(server.url());
    module.setCredentials(QStringLiteral("bench"), QStringLiteral("bench"));
    dm = &module;

    // 0. The data module alone: from the server's hand-over of a page to the page in the
    // caller's hands, on a thread as the load worker calls it.
    std::vector<double> replyToCaller;
    for (int page = 1; page <= kPagesTimed; ++page) {
        Clock::time_point returned;
        std::thread caller([&] {
            module.ListarProduto(0, QString(), QString(), page);
            returned = Clock::now();
        });
        caller.join();
        replyToCaller.push_back(ms(returned - server.replied()));
    }

    auto* screen = new TFrmPesquisaProduto(module);
    FrmPesquisaProduto = screen;
    screen->resize(365, 640);
    screen->show();
    TProdutoListView* list = screen->lv_produto;
    std::printf("search list benchmark: window 365 x 640, list viewport %d x %d, row 70\n\n",
                list->viewport()->width(), list->viewport()->height());

    summary("server reply -> page returned by the data module", replyToCaller, "ms");

    // 1. Reply to rows on screen: each page comes from the loopback server; the time runs from
    // the server's hand-over of its reply to the end of the first paint that shows the page.
    std::vector<double> replyToScreen;
    Clock::time_point painted;
    int paintedRows = 0;
    QObject::connect(list, &TProdutoListView::painted, [&] {
        if (screen->model()->count() != paintedRows) {
            paintedRows = screen->model()->count();
            painted = Clock::now();
        }
    });
    for (int page = 0; page < kPagesTimed; ++page) {
        const int expected = std::min(kRows, (page + 1) * 10);
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        list->viewport()->update();
        QElapsedTimer guard;
        guard.start();
        while ((paintedRows != expected || screen->carregando()) && guard.elapsed() < 20000)
            pump();
        if (paintedRows != expected) {
            std::printf("page %d did not arrive\n", page + 1);
            return 1;
        }
        replyToScreen.push_back(ms(painted - server.replied()));
    }
    summary("server reply -> page of 10 rows painted", replyToScreen, "ms");
    std::printf("%-48s %s\n\n", "  (one frame at 60 Hz = 16.7 ms)",
                *std::max_element(replyToScreen.begin(), replyToScreen.end()) <= 16.7
                    ? "every page within one frame"
                    : "some pages took longer than one frame");

    // 2. Fill up to 5,000 rows a page at a time, as arriving pages are added, and weigh them.
    screen->ListarProduto(true);
    while (screen->carregando() || BackgroundCall::running() > 0)
        pump();
    // No more paging while measuring: the next page asked for is empty and ends the list.
    server.end();
    list->scrollToBottom();
    list->viewport()->repaint();
    {
        QElapsedTimer guard;
        guard.start();
        while (!screen->fimDaLista() && guard.elapsed() < 20000)
            pump();
    }
    malloc_trim(0);
    const std::size_t heapBefore = mallinfo2().uordblks;
    const int rowsBefore = screen->model()->count();
    const auto addStart = Clock::now();
    for (int first = rowsBefore; first < kRows; first += 10) {
        std::vector<Produto> page;
        for (int i = first; i < std::min(kRows, first + 10); ++i) {
            Produto produto;
            produto.codigo = i + 1;
            produto.qtdAtual = (i % 7 == 0) ? -(i % 13) : i % 500;
            produto.descricao =
                QStringLiteral("PRODUTO DE TESTE NUMERO %1 500G").arg(i, 5, 10, QChar('0'));
            produto.codBarra = QStringLiteral("789%1").arg(i, 10, 10, QChar('0'));
            produto.precoVenda = 1 + i % 300 + 0.25;
            produto.precoCusto = 1 + i % 200 + 0.5;
            page.push_back(std::move(produto));
        }
        screen->model()->append(std::move(page));
    }
    const auto addEnd = Clock::now();
    pump();
    const std::size_t heapAfter = mallinfo2().uordblks;
    const int added = screen->model()->count() - rowsBefore;
    std::printf("%-48s %8.3f ms for %d rows (%.2f us a row)\n",
                "adding rows (pages of 10, no server)", ms(addEnd - addStart), added,
                1000.0 * ms(addEnd - addStart) / added);
    std::printf("%-48s %8.0f bytes a row (%d rows, %.2f MB)\n\n", "memory per row (heap in use)",
                double(heapAfter - heapBefore) / added, screen->model()->count(),
                double(heapAfter - heapBefore) / (1024.0 * 1024.0));

    // 3. Paint a screenful, at the top and deep in the list.
    for (const int position : {0, kRows * 70 / 2}) {
        list->verticalScrollBar()->setValue(position);
        pump();
        std::vector<double> paints;
        for (int i = 0; i < 200; ++i) {
            const auto start = Clock::now();
            list->viewport()->repaint();
            paints.push_back(ms(Clock::now() - start));
        }
        summary(position == 0 ? "paint a screenful (top of the list)"
                              : "paint a screenful (middle of 5,000 rows)",
                paints, "ms");
    }

    // 4. Scroll through the whole list in steps of half a row, painting every step, as a
    // flick does frame after frame.
    std::vector<double> frames;
    QScrollBar* bar = list->verticalScrollBar();
    bar->setValue(0);
    pump();
    const auto scrollStart = Clock::now();
    for (int value = 0; value <= bar->maximum(); value += 35) {
        const auto start = Clock::now();
        bar->setValue(value);
        list->viewport()->repaint();
        frames.push_back(ms(Clock::now() - start));
    }
    const auto scrollEnd = Clock::now();
    summary("scroll step of 35 px and paint", frames, "ms");
    std::printf("%-48s %8.1f ms for %zu frames (%.0f frames a second)\n",
                "scroll through 5,000 rows", ms(scrollEnd - scrollStart), frames.size(),
                frames.size() / (ms(scrollEnd - scrollStart) / 1000.0));

    screen->close();
    BackgroundCall::waitAll(std::chrono::seconds(30));
    delete FrmPesquisaProduto.data();
    dm = nullptr;
    return 0;
}
