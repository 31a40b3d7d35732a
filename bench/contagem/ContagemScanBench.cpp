// bench_contagem_scan: the scan-to-ready cycle of the collector's count screen. The real
// FrmContagem (offscreen), its queue and the real data module talk over HTTP on loopback to the
// service as the program builds it (ServerSetup over a generated catalogue, embedded Firebird): a
// code is typed into the code field as a keyboard-wedge scanner types it, then Enter; the cycle
// ends once the reply is on screen (the window repainted) and the field is empty and has the
// focus for the next scan. Figures only, never asserted.
//
// bench_contagem_scan [--products N] [--scans N] [--database FILE] [--forced-writes 0|1]
// Without --database a catalogue of N products (default 100,000, seed 1) is generated in a
// temporary file and dropped at the end.

#include "bench/support/BenchSupport.h"
#include "collector/contagem/DadosContagem.h"
#include "collector/contagem/FrmContagem.h"
#include "collector/data/BackgroundCall.h"
#include "collector/data/FilaAlteracoes.h"
#include "collector/data/Tdm.h"
#include "server/app/ServerSetup.h"
#include "server/db/Connection.h"
#include "server/db/DatabaseAdmin.h"
#include "server/db/Query.h"
#include "server/service/PasswordHash.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUuid>

using namespace tallyra::collector;
using Clock = std::chrono::steady_clock;

namespace {

using tallyra::bench::loadAverage;
using tallyra::bench::percentile;

constexpr const char* kHandheld = "coletor";
constexpr const char* kHandheldPassword = "senha-do-coletor";
constexpr const char* kManager = "gerente";
constexpr const char* kManagerPassword = "senha-do-gerente";

void print(const char* label, const std::vector<double>& ms) {
    std::printf("%-40s %5zu scans  p50 %6.2f  p90 %6.2f  p99 %6.2f  max %6.2f ms\n", label,
                ms.size(), percentile(ms, 0.5), percentile(ms, 0.9), percentile(ms, 0.99),
                percentile(ms, 1.0));
}

struct Options {
    int products = 100000;
    int scans = 400;
    std::string database;
    bool forcedWrites = true;
};

} // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--products")
            o.products = std::atoi(argv[i + 1]);
        else if (a == "--scans")
            o.scans = std::atoi(argv[i + 1]);
        else if (a == "--database")
            o.database = argv[i + 1];
        else if (a == "--forced-writes")
            o.forcedWrites = std::string(argv[i + 1]) != "0";
        else {
            std::cerr << "unknown option " << a << "\n";
            return 2;
        }
    }
    // The screen runs offscreen; its settings database goes to a folder of this run.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir appData;
    qputenv("XDG_DATA_HOME", appData.path().toUtf8());
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));

    const auto dir = std::filesystem::temp_directory_path() / "tallyra-bench-contagem-scan";
    std::filesystem::create_directories(dir);
    const bool generated = o.database.empty();
    if (generated)
        o.database = (dir / "catalogo.fdb").string();
    tallyra::db::ConnectionParams params;
    params.set("DriverID", "FB");
    params.set("Database", o.database);
    params.set("User_Name", "SYSDBA");
    params.set("Password", "embedded");

    std::cout << "load average at start: " << loadAverage() << " (2 shared cores)\n";
    if (generated)
        tallyra::bench::makeCatalogue(params, o.products, o.forcedWrites);
    // Barcodes and codes spread over the whole catalogue.
    std::vector<QString> reads;
    {
        tallyra::db::Connection c(params);
        tallyra::db::Query q(c);
        q.addLine("SELECT CODPROD, CODBARRA FROM CODEAN ORDER BY CODBARRA");
        q.open();
        std::vector<std::pair<std::int64_t, std::string>> all;
        while (q.next())
            all.emplace_back(q.value(0).integer, q.value(1).text);
        std::mt19937_64 random(7);
        std::shuffle(all.begin(), all.end(), random);
        for (std::size_t i = 0; i < all.size() && reads.size() < std::size_t(o.scans) + 20; ++i)
            // One read in ten is a product code typed by hand.
            reads.push_back(i % 10 == 9 ? QStringLiteral("#%1").arg(all[i].first)
                                        : QString::fromStdString(all[i].second));
    }

    std::string ini = "[Banco de Dados]\n";
    for (const auto& [name, value] : params.items())
        ini += name + "=" + value + "\n";
    ini += "[Usuarios]\n" + std::string(kHandheld) + "=" +
           tallyra::service::PasswordHash::make(kHandheldPassword) + "\n[Gerentes]\n" + kManager +
           "=" + tallyra::service::PasswordHash::make(kManagerPassword) + "\n";
    std::ofstream(dir / "ServerTallyra.ini", std::ios::binary) << ini;

    int status = 0;
    {
        tallyra::app::ServerSetup setup({dir / "ServerTallyra.ini", "127.0.0.1", 0, std::nullopt});
        if (setup.CarregarConfig() != "OK") {
            std::cerr << "cannot open the database\n";
            return 1;
        }
        setup.setActive(true);
        const int port = setup.boundPort();

        httplib::Client manager("127.0.0.1", port);
        manager.set_basic_auth(kManager, kManagerPassword);
        manager.set_read_timeout(600);
        auto opened = manager.Post("/contagemAbrir", httplib::Params{{"NOME", "Bench"}});
        if (!opened || opened->status != 200) {
            std::cerr << "contagemAbrir: " << (opened ? opened->body : "no reply") << "\n";
            return 1;
        }
        const QJsonObject aberta =
            QJsonDocument::fromJson(QByteArray::fromStdString(opened->body)).object();
        SessaoContagem sessao;
        sessao.ok = sessao.aberta = true;
        sessao.id = aberta.value(QStringLiteral("ID")).toInteger();
        sessao.nome = aberta.value(QStringLiteral("NOME")).toString();

        {
            Tdm dm;
            dm.setBaseUrl(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));
            dm.setCredentials(QString::fromLatin1(kHandheld),
                              QString::fromLatin1(kHandheldPassword));
            // The screen writes its entries to the handheld's queue, which sends them.
            EnviadorAlteracoes::Ligacoes envio;
            envio.destino = [&dm] {
                return DestinoEnvio{dm.baseUrl(), {}};
            };
            envio.senha = [](const QString&) {
                return std::optional<QString>(QString::fromLatin1(kHandheldPassword));
            };
            FilaAlteracoes fila(dm.databasePath(), std::move(envio));
            fila.setUsuario(QString::fromLatin1(kHandheld));
            fila.iniciar();
            TFrmContagem tela(dm, fila);
            tela.setEsperaPorResposta(std::chrono::seconds(60));
            tela.Abrir(sessao, nullptr);
            if (!QTest::qWaitForWindowExposed(&tela)) {
                std::cerr << "the screen did not show\n";
                return 1;
            }
            BackgroundCall::waitAll(std::chrono::seconds(30));

            QEventLoop loop;
            QElapsedTimer clock;
            double answered = 0;
            QObject::connect(&tela, &TFrmContagem::leituraRespondida, &loop, [&] {
                answered = clock.nsecsElapsed() / 1e6;
                loop.quit();
            });
            std::vector<double> cycle, typing, untilAnswered, painting;
            int failed = 0, notReady = 0;
            for (int i = 0; i < static_cast<int>(reads.size()); ++i) {
                const bool warmUp = i < 20;
                clock.start();
                QTest::keyClicks(tela.edtCodigo, reads[i]);
                const double typed = clock.nsecsElapsed() / 1e6;
                clock.start();
                QTest::keyClick(tela.edtCodigo, Qt::Key_Return);
                if (tela.pendentes() > 0)
                    loop.exec();
                // On screen: the window as the reply left it, drawn now.
                tela.repaint();
                const double ms = clock.nsecsElapsed() / 1e6;
                if (!tela.ultimoResultado() || tela.lblErro->isVisible())
                    ++failed;
                if (!tela.edtCodigo->hasFocus() || !tela.edtCodigo->text().isEmpty())
                    ++notReady;
                if (!warmUp) {
                    cycle.push_back(ms);
                    typing.push_back(typed);
                    untilAnswered.push_back(answered);
                    painting.push_back(ms - answered);
                }
            }
            // The same entries through the data module alone, on this thread: what the
            // round trip and the service take, without the screen.
            std::vector<double> direct;
            for (int i = 20; i < static_cast<int>(reads.size()); ++i) {
                PedidoContagem pedido;
                pedido.tipo = reads[i].startsWith(u'#') ? PedidoContagem::Tipo::Codigo
                                                        : PedidoContagem::Tipo::CodBarra;
                pedido.codigo = reads[i].startsWith(u'#') ? reads[i].mid(1) : reads[i];
                pedido.idOperacao = QUuid::createUuid().toString(QUuid::WithoutBraces);
                clock.start();
                const ResultadoContagem r = DadosContagem(dm).RegistrarContagem(pedido);
                direct.push_back(clock.nsecsElapsed() / 1e6);
                if (!r.ok)
                    ++failed;
            }
            std::printf("catalogue %d products, session %lld\n", o.products,
                        static_cast<long long>(sessao.id));
            print("typing the code (keyboard events)", typing);
            print("Enter -> reply shown, field ready", cycle);
            print("  of which Enter -> reply set on screen", untilAnswered);
            print("  of which the window repainted", painting);
            print("RegistrarContagem alone (data module)", direct);
            std::printf("  %d reads refused, %d cycles ended without the field ready\n", failed,
                        notReady);
            status += failed + notReady;
        }
        setup.setActive(false);
    }
    if (generated)
        tallyra::db::dropDatabase(params);
    tallyra::db::shutdownClient();
    std::cout << "load average at end: " << loadAverage() << "\n";
    return status == 0 ? 0 : 1;
}
