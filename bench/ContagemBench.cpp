// bench_contagem: the stock count through the service as the program builds it (its set-up and
// ServerTallyra.ini), over HTTP on loopback, on a generated catalogue:
// - RegistrarContagem on one keep-alive connection, latency percentiles;
// - five handhelds at once, 2,000 entries each, one entry in ten sent twice (a lost reply):
//   latency percentiles, and whether every entry counted exactly once;
// - the manager's window view of that count: its rows read (catalogue and counted products, by
//   aggregate statements on a connection of its own), put into the table's model, read again as
//   the window polls, and the cheap look that tells whether anything changed;
// - the report (contagemRelatorio) and the apply (contagemAplicar) with 20,000 counted products.
// Figures only, never asserted.
//
// bench_contagem [--products N] [--database FILE] [--fb-port PORT] [--entries N]
//                [--counted N] [--forced-writes 0|1]
// Without --database a catalogue is generated (seed 1) in a temporary file and dropped at the
// end; with --fb-port the database is opened through the Firebird server of this machine (its
// SYSDBA password from TALLYRA_FB_PASSWORD), as a shop shares it with its own system.

#include "server/app/ServerSetup.h"
#include "server/contagem/ContagemPainel.h"
#ifdef TALLYRA_BENCH_WINDOW
#include "server/app/ContagemModel.h"
#endif
#include "bench/support/BenchSupport.h"
#include "server/db/Connection.h"
#include "server/db/DatabaseAdmin.h"
#include "server/db/Query.h"
#include "server/db/Transaction.h"
#include "server/service/PasswordHash.h"

#include <httplib.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using tallyra::bench::loadAverage;
using tallyra::bench::percentile;

using Clock = std::chrono::steady_clock;

constexpr const char* kHandheld = "ana";
constexpr const char* kHandheldPassword = "senha-bench";
constexpr const char* kManager = "maria";
constexpr const char* kManagerPassword = "gerente-bench";

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// CPU time of this process (service and clients), milliseconds.
double cpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// Ids of this run (its start time first), so a database can be used again.
std::string uuid(std::uint64_t n) {
    static const auto run = static_cast<unsigned long long>(
        std::chrono::system_clock::now().time_since_epoch().count() / 1000 % 100000000);
    char id[40];
    std::snprintf(id, sizeof id, "%08llu-0000-4000-8000-%012llu", run,
                  static_cast<unsigned long long>(n));
    return id;
}

std::int64_t scalar(tallyra::db::Connection& c, const std::string& sql) {
    tallyra::db::Query q(c);
    q.addLine(sql);
    q.open();
    q.next();
    return q.value(0).integer;
}

struct Options {
    int products = 100000;
    std::string database;
    std::string fbPort;
    int entries = 2000;
    int counted = 20000;
    bool forcedWrites = true;
};

void printLatencies(const char* label, const std::vector<double>& ms, double seconds) {
    std::printf("%-44s %6zu req  %7.0f req/s  p50 %6.2f  p90 %6.2f  p99 %6.2f  max %7.2f ms\n",
                label, ms.size(), static_cast<double>(ms.size()) / seconds, percentile(ms, 0.5),
                percentile(ms, 0.9), percentile(ms, 0.99), percentile(ms, 1.0));
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--products")
            o.products = std::atoi(argv[i + 1]);
        else if (a == "--database")
            o.database = argv[i + 1];
        else if (a == "--fb-port")
            o.fbPort = argv[i + 1];
        else if (a == "--entries")
            o.entries = std::atoi(argv[i + 1]);
        else if (a == "--counted")
            o.counted = std::atoi(argv[i + 1]);
        else if (a == "--forced-writes")
            o.forcedWrites = std::string(argv[i + 1]) != "0";
        else {
            std::cerr << "unknown option " << a << "\n";
            return 2;
        }
    }

    // A folder of this run's own: runs side by side do not share their ini or catalogue.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("tallyra-bench-contagem-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const bool generated = o.database.empty();
    if (generated)
        o.database = (dir / "contagem.fdb").string();
    tallyra::db::ConnectionParams params;
    params.set("DriverID", "FB");
    params.set("Database", o.database);
    params.set("User_Name", "SYSDBA");
    const char* password = std::getenv("TALLYRA_FB_PASSWORD");
    params.set("Password", o.fbPort.empty() ? "embedded" : (password ? password : ""));
    if (!o.fbPort.empty())
        params.set("Port", o.fbPort);

    std::cout << "load average at start: " << loadAverage() << " (2 shared cores)\n";
    if (generated)
        tallyra::bench::makeCatalogue(params, o.products, o.forcedWrites);
    std::vector<std::string> barcodes;
    {
        tallyra::db::Connection c(params);
        tallyra::db::Query q(c);
        q.addLine("SELECT FIRST 20000 CODBARRA FROM CODEAN");
        q.open();
        while (q.next())
            barcodes.push_back(q.value(0).text);
    }

    // The floor under one entry's time: the least a change can wait for before its reply, one
    // row inserted and committed on this database (with forced writes, the disk's syncs).
    {
        tallyra::db::Connection c(params);
        {
            tallyra::db::Query exists(c);
            exists.addLine("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = "
                           "'BENCH_PISO'");
            exists.open();
            exists.next();
            if (exists.value(0).integer == 0) {
                tallyra::db::Query create(c);
                create.addLine("CREATE TABLE BENCH_PISO (ID BIGINT, TEXTO VARCHAR(36))");
                create.execute();
            }
        }
        std::vector<double> ms;
        const auto start = Clock::now();
        for (int i = 0; i < 300; ++i) {
            const auto t = Clock::now();
            tallyra::db::Transaction tx(c);
            tallyra::db::Query insert(c, tx);
            insert.addLine("INSERT INTO BENCH_PISO (ID, TEXTO) VALUES (:ID, :TEXTO)");
            insert.setInteger("ID", i);
            insert.setText("TEXTO", uuid(static_cast<std::uint64_t>(i)));
            insert.execute();
            tx.commit();
            ms.push_back(msSince(t));
        }
        printLatencies("floor: one row inserted and committed", ms, msSince(start) / 1000);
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
        tallyra::app::ServerSetup setup({dir / "ServerTallyra.ini", "127.0.0.1", 0, 0});
        if (setup.CarregarConfig() != "OK") {
            std::cerr << "cannot open the database\n";
            return 1;
        }
        setup.setActive(true);
        const int port = setup.boundPort();
        auto client = [&](const char* user, const char* pass) {
            auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
            c->set_basic_auth(user, pass);
            c->set_keep_alive(true);
            // As a handheld sends a request: in one piece (otherwise the body waits for the
            // acknowledgement of the headers, ~40 ms).
            c->set_tcp_nodelay(true);
            c->set_read_timeout(600);
            return c;
        };
        auto manager = client(kManager, kManagerPassword);
        auto opened = manager->Post("/contagemAbrir", httplib::Params{{"NOME", "Bench"}});
        if (!opened || opened->status != 200) {
            std::cerr << "contagemAbrir: " << (opened ? opened->body : "no reply") << "\n";
            return 1;
        }
        const std::string session = opened->body.substr(7, opened->body.find(',') - 7);

        std::mt19937_64 random(42);
        auto entryFields = [&](std::uint64_t id) {
            httplib::Params f;
            if (random() % 4 == 0)
                f.emplace("CODBARRA", barcodes[random() % barcodes.size()]);
            else
                f.emplace("CODIGO", std::to_string(1 + random() % o.products));
            f.emplace("QTDE", std::to_string(1 + random() % 5));
            f.emplace("LOCAL", "Corredor " + std::to_string(1 + random() % 20));
            f.emplace("ID_OPERACAO", uuid(id));
            return f;
        };

        // One handheld: each entry after the last one's reply.
        {
            auto c = client(kHandheld, kHandheldPassword);
            std::vector<double> ms;
            for (int i = 0; i < 50; ++i) // warm-up: the tables' check, the page cache
                c->Post("/RegistrarContagem", entryFields(900000 + i));
            const auto start = Clock::now();
            const double cpuStart = cpuMs();
            for (int i = 0; i < o.entries; ++i) {
                const auto fields = entryFields(static_cast<std::uint64_t>(i));
                const auto t = Clock::now();
                auto res = c->Post("/RegistrarContagem", fields);
                ms.push_back(msSince(t));
                if (!res || res->status != 200)
                    ++status;
            }
            printLatencies("RegistrarContagem, 1 connection", ms, msSince(start) / 1000);
            std::printf("  CPU per entry (service and client together): %.2f ms\n",
                        (cpuMs() - cpuStart) / o.entries);
        }

        // Five handhelds at once, one entry in ten sent twice.
        {
            constexpr int kClients = 5;
            std::vector<std::vector<double>> ms(kClients);
            std::vector<std::vector<httplib::Params>> work(kClients);
            int unique = 0;
            for (int t = 0; t < kClients; ++t)
                for (int i = 0; i < o.entries; ++i) {
                    const auto fields =
                        entryFields(1000000 + static_cast<std::uint64_t>(t) * 100000 + i);
                    work[t].push_back(fields);
                    ++unique;
                    if (i % 10 == 0)
                        work[t].push_back(fields);
                }
            std::atomic<int> failures{0};
            std::vector<std::thread> threads;
            const auto start = Clock::now();
            for (int t = 0; t < kClients; ++t)
                threads.emplace_back([&, t] {
                    auto c = client(kHandheld, kHandheldPassword);
                    for (const auto& fields : work[t]) {
                        const auto began = Clock::now();
                        auto res = c->Post("/RegistrarContagem", fields);
                        ms[t].push_back(msSince(began));
                        if (!res || res->status != 200)
                            ++failures;
                    }
                });
            for (auto& t : threads)
                t.join();
            const double seconds = msSince(start) / 1000;
            std::vector<double> all;
            for (const auto& m : ms)
                all.insert(all.end(), m.begin(), m.end());
            printLatencies("RegistrarContagem, 5 connections", all, seconds);
            tallyra::db::Connection c(params);
            const auto stored =
                scalar(c, "SELECT COUNT(*) FROM TALLYRA_CONTAGEM_ITEM WHERE "
                          "ID_OPERACAO >= '" +
                              uuid(1000000) + "' AND ID_OPERACAO < '" + uuid(900000000) + "'");
            std::printf("  %d entries sent once, %d of them twice: %lld stored, %d failed -> %s\n",
                        unique, static_cast<int>(all.size()) - unique,
                        static_cast<long long>(stored), failures.load(),
                        stored == unique && failures == 0 ? "none lost or doubled" : "MISMATCH");
            status += failures;
        }

        // Top the session up to the counted products the apply is measured with: the
        // products not counted yet, lowest codes first, one entry each (straight into the
        // tables; the service's own path was measured above).
        {
            tallyra::db::Connection c(params);
            const auto counted = scalar(
                c, "SELECT COUNT(*) FROM TALLYRA_CONTAGEM_PRODUTO WHERE ID_CONTAGEM = " + session);
            const auto missing = std::max<std::int64_t>(0, o.counted - counted);
            tallyra::db::Query frozen(c);
            frozen.addLine("INSERT INTO TALLYRA_CONTAGEM_PRODUTO (ID_CONTAGEM, CODIGO, ESPERADO) "
                           "SELECT FIRST " +
                           std::to_string(missing) + " " + session +
                           ", P.CODIGO, COALESCE(P.QTD_ATUAL, 0) FROM PRODUTO P WHERE P.CODIGO > "
                           "0 AND NOT EXISTS (SELECT 1 FROM TALLYRA_CONTAGEM_PRODUTO CP WHERE "
                           "CP.ID_CONTAGEM = " +
                           session + " AND CP.CODIGO = P.CODIGO) ORDER BY P.CODIGO");
            frozen.execute();
            tallyra::db::Query entries(c);
            entries.addLine("INSERT INTO TALLYRA_CONTAGEM_ITEM (ID_CONTAGEM, CODIGO, QTDE, LOCAL, "
                            "USUARIO, CLIENTE, ID_OPERACAO) SELECT CP.ID_CONTAGEM, CP.CODIGO, "
                            "MOD(CP.CODIGO, 9), 'Depósito', 'bia', '127.0.0.1', 'topo-' || "
                            "CP.ID_CONTAGEM || '-' || CP.CODIGO FROM TALLYRA_CONTAGEM_PRODUTO CP "
                            "WHERE CP.ID_CONTAGEM = " +
                            session +
                            " AND NOT EXISTS (SELECT 1 FROM TALLYRA_CONTAGEM_ITEM I WHERE "
                            "I.ID_CONTAGEM = CP.ID_CONTAGEM AND I.CODIGO = CP.CODIGO)");
            entries.execute();
            std::printf("session %s: %lld products counted, %lld entries\n", session.c_str(),
                        static_cast<long long>(scalar(c, "SELECT COUNT(*) FROM "
                                                         "TALLYRA_CONTAGEM_PRODUTO WHERE "
                                                         "ID_CONTAGEM = " +
                                                             session)),
                        static_cast<long long>(scalar(c, "SELECT COUNT(*) FROM "
                                                         "TALLYRA_CONTAGEM_ITEM WHERE "
                                                         "ID_CONTAGEM = " +
                                                             session)));
        }

        auto timed = [&](const char* label, const char* event, const httplib::Params& fields) {
            const auto start = Clock::now();
            auto res = manager->Post(event, fields);
            const double ms = msSince(start);
            std::printf("%-44s %8.0f ms  status %d  %zu bytes\n", label, ms, res ? res->status : 0,
                        res ? res->body.size() : 0);
            if (!res || res->status != 200)
                ++status;
            return res ? res->body : std::string();
        };
        {
            // The window's view: what opening it and each poll cost at this size.
            tallyra::events::LeitorPainel leitor(setup.databaseParams());
            const std::int64_t id = std::stoll(session);
            auto start = Clock::now();
            auto painel = leitor.ler(id, true);
            std::printf("%-44s %8.0f ms  %zu rows\n", "view: first read (catalogue + counted)",
                        msSince(start), painel.linhas.size());
#ifdef TALLYRA_BENCH_WINDOW
            tallyra::app::ContagemModel model;
            start = Clock::now();
            model.setLinhas(std::move(painel.linhas));
            std::printf("%-44s %8.1f ms  %d rows shown\n", "view: model filled", msSince(start),
                        model.rowCount());
            start = Clock::now();
            model.setFiltro({tallyra::app::ContagemModel::Mostrar::Diferencas, {}, {}});
            std::printf("%-44s %8.1f ms  %d rows shown\n", "view: filter (only differences)",
                        msSince(start), model.rowCount());
#endif
            start = Clock::now();
            auto again = leitor.ler(id, false);
            std::printf("%-44s %8.0f ms\n", "view: poll read (counted only)", msSince(start));
#ifdef TALLYRA_BENCH_WINDOW
            start = Clock::now();
            model.setLinhas(std::move(again.linhas));
            std::printf("%-44s %8.1f ms\n", "view: model refreshed in place", msSince(start));
#endif
            start = Clock::now();
            leitor.marca(id);
            std::printf("%-44s %8.1f ms\n", "view: poll without changes (mark)", msSince(start));
        }
        timed("contagemSituacao", "/contagemSituacao", {});
        timed("contagemRelatorio (counted products)", "/contagemRelatorio", {});
        timed("contagemRelatorio (with never counted)", "/contagemRelatorio",
              {{"NAO_CONTADOS", "1"}});
        const std::string applied =
            timed("contagemAplicar", "/contagemAplicar", {{"ID", session}, {"SEM_AGUARDAR", "1"}});
        std::cout << "  " << applied << "\n";
        setup.setActive(false);
    }
    if (generated)
        tallyra::db::dropDatabase(params);
    tallyra::db::shutdownClient();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    std::cout << "load average at end: " << loadAverage() << "\n";
    return status == 0 ? 0 : 1;
}
