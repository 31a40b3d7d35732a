// bench_listing_raw: the listing statements run straight through server/db on one connection,
// with no HTTP in between: the rate the service is measured against. Each case is a request
// body exactly as a collector posts it; it is decoded by the service's own parameter reader
// and turned into SQL by the handler's own statement builder, then executed and serialised as
// the handler does. The statement as it was before the index-friendly shape runs beside it.

#include "bench/support/PlainListingStatement.h"
#include "server/api/DWEvents.h"
#include "server/db/Connection.h"
#include "server/db/ConnectionParams.h"
#include "server/db/Query.h"
#include "server/json/RowsJson.h"
#include "server/products/ListingStatement.h"
#include "server/search/DescriptionMatch.h"
#include "server/service/ParamSet.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using tallyra::db::Query;
using tallyra::service::ParamSet;

const std::vector<std::string> kDeclared = {"termo_busca", "camerabarras", "pagina"};

struct Case {
    std::string name;
    std::string body;
};

using Builder = void (*)(Query&, const ParamSet&);

// One statement under measurement: its latencies and the time it has had so far.
struct Contender {
    const char* label;
    Builder build;
    std::vector<double> latencies; // milliseconds
    double busy = 0;               // milliseconds spent in it
    std::size_t rows = 0;
};

std::size_t countRows(const std::string& json) {
    std::size_t rows = 0;
    for (auto at = json.find("{\"CODIGO\""); at != std::string::npos;
         at = json.find("{\"CODIGO\"", at + 1))
        ++rows;
    return rows;
}

double percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty())
        return 0;
    const auto index = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
}

// One request as the handler runs it: a query of its own on the shared connection, the
// statement built, opened, serialised, closed and freed.
std::string runOnce(tallyra::db::Connection& connection, const ParamSet& params, Builder build) {
    Query qry(connection);
    build(qry, params);
    qry.open();
    return tallyra::json::serializeQuery(qry);
}

// Runs the statements in turn, always the one that has had the least time so far: each gets
// an equal share of the period and all of them meet the same moments of a busy machine.
void measure(tallyra::db::Connection& connection, const ParamSet& params,
             std::vector<Contender>& contenders, double seconds, std::size_t minRequests) {
    for (Contender& c : contenders)
        c.rows = countRows(runOnce(connection, params, c.build)); // also warms the page cache
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        const bool late = Clock::now() >= until;
        Contender* next = nullptr;
        for (Contender& c : contenders) {
            if (late && c.latencies.size() >= minRequests)
                continue;
            if (!next || c.busy < next->busy)
                next = &c;
        }
        if (!next)
            return;
        const auto t0 = Clock::now();
        runOnce(connection, params, next->build);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        next->latencies.push_back(ms);
        next->busy += ms;
    }
}

// The rate of one connection issuing requests back to back: requests per second of busy time.
void printRow(const std::string& name, Contender& c) {
    std::sort(c.latencies.begin(), c.latencies.end());
    std::printf("%-14s %-8s %10.1f %9.3f %9.3f %9.3f %9.3f %5zu\n", name.c_str(), c.label,
                1000.0 * static_cast<double>(c.latencies.size()) / c.busy,
                percentile(c.latencies, 0.50), percentile(c.latencies, 0.90),
                percentile(c.latencies, 0.99), c.latencies.back(), c.rows);
    std::fflush(stdout);
}

void usage() {
    std::cout
        << "Uso: bench_listing_raw --database CAMINHO [opções] NOME=CORPO...\n"
           "  --database CAMINHO  banco de produtos (arquivo: motor embarcado)\n"
           "  --port PORTA        servidor Firebird desta máquina nessa porta\n"
           "  --seconds S         duração de cada caso, dividida entre as instruções (padrão 3)\n"
           "  --min-requests N    pedidos mínimos por medição (padrão 5)\n"
           "  --statement QUAL    current, legacy ou both (padrão both)\n"
           "  --sample-barcode    só mostra um código de barras existente e sai\n"
           "Cada caso NOME=CORPO é o corpo de um pedido listarProduto (form-urlencoded).\n"
           "A senha vem de TALLYRA_FB_PASSWORD (ou ISC_PASSWORD); o embarcado aceita qualquer.\n";
}

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

int main(int argc, char** argv) {
    std::string database, port, statement = "both";
    double seconds = 3;
    std::size_t minRequests = 5;
    bool sampleBarcode = false;
    std::vector<Case> cases;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "Falta o valor de " << arg << "\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--database")
            database = value();
        else if (arg == "--port")
            port = value();
        else if (arg == "--seconds")
            seconds = std::stod(value());
        else if (arg == "--min-requests")
            minRequests = std::stoul(value());
        else if (arg == "--statement")
            statement = value();
        else if (arg == "--sample-barcode")
            sampleBarcode = true;
        else if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        } else if (auto eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) != 0)
            cases.push_back({arg.substr(0, eq), arg.substr(eq + 1)});
        else {
            std::cerr << "Opção desconhecida: " << arg << " (veja --help)\n";
            return 2;
        }
    }
    if (database.empty() ||
        (statement != "both" && statement != "current" && statement != "legacy")) {
        usage();
        return 2;
    }

    tallyra::db::ConnectionParams params;
    params.set("DriverID", "FB");
    params.set("Database", database);
    params.set("User_Name", "SYSDBA");
    std::string password = env("TALLYRA_FB_PASSWORD");
    if (password.empty())
        password = env("ISC_PASSWORD");
    params.set("Password", password.empty() ? "embedded" : password);
    params.set("Port", port);

    try {
        tallyra::db::Connection connection(params);
        if (sampleBarcode) {
            // A barcode of a product from the middle of the catalogue, so the answer is not
            // one the first index pages happen to hold.
            Query qry(connection);
            qry.addLine("SELECT FIRST 1 C.CODBARRA FROM CODEAN C");
            qry.addLine("WHERE C.CODPROD >= (SELECT MAX(CODIGO) / 2 FROM PRODUTO)");
            qry.addLine("ORDER BY C.CODPROD");
            qry.open();
            if (!qry.next()) {
                std::cerr << "Nenhum código de barras no banco\n";
                return 1;
            }
            std::cout << qry.value(0).text << "\n";
            return 0;
        }

        std::printf("%-14s %-8s %10s %9s %9s %9s %9s %5s\n", "case", "stmt", "req/s", "p50 ms",
                    "p90 ms", "p99 ms", "max ms", "rows");
        for (const Case& c : cases) {
            const ParamSet request = ParamSet::parse(c.body, "", kDeclared);
            std::vector<Contender> contenders;
            if (statement != "legacy")
                contenders.push_back({"current",
                                      [](Query& qry, const ParamSet& params) {
                                          // The demo catalogue's description is UTF8.
                                          tallyra::events::buildListingStatement(
                                              qry, tallyra::api::listingRequest(params),
                                              tallyra::search::DescriptionMatch{});
                                      },
                                      {}});
            if (statement != "current")
                contenders.push_back({"legacy", tallyra::bench::buildPlainListingStatement, {}});
            measure(connection, request, contenders, seconds, minRequests);
            for (Contender& contender : contenders)
                printRow(c.name, contender);
        }
    } catch (const std::exception& e) {
        std::cerr << "Erro: " << e.what() << "\n";
        tallyra::db::shutdownClient();
        return 1;
    }
    tallyra::db::shutdownClient();
    return 0;
}
