// bench_description_search: one listing request after another through server/db on one
// connection, no HTTP: the plain listing statement (what a search cost before), and the page
// as the service makes it, without the search copy and with it (built first, as the service
// builds it), with whether their rows are the plain statement's ("ties": the same number of
// rows, in another order among equal descriptions).

#include "bench/support/BenchSupport.h"
#include "bench/support/PlainListingStatement.h"
#include "server/api/DWEvents.h"
#include "server/db/Connection.h"
#include "server/db/ConnectionParams.h"
#include "server/db/Query.h"
#include "server/json/RowsJson.h"
#include "server/products/ListingStatement.h"
#include "server/products/ProductListings.h"
#include "server/search/CopyReader.h"
#include "server/search/DescriptionCopy.h"
#include "server/search/DescriptionMatch.h"
#include "server/search/SearchTerm.h"
#include "server/service/ParamSet.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

using tallyra::bench::percentile;

using Clock = std::chrono::steady_clock;
using tallyra::db::Query;
using tallyra::service::ParamSet;

// Each case is one parsed request that goes through three routes on the same connection, and every
// route ends in JSON text. The last reply of the plain statement becomes the reference, and the
// two page replies are compared with it as text. The description copy is filled once before the
// first case and shared by all of them, so its building time is printed apart and enters no case's
// figures. Cases run in the order of the command line, and each prints its line before the next
// one starts.
const std::vector<std::string> kDeclared = {"termo_busca", "camerabarras", "pagina"};

// One request from the command line, split at the first equals sign only: a=b=c gives name a and
// body b=c. The name is only printed; the body is what gets parsed.
struct Case {
    std::string name;
    std::string body;
};

// Counts the separators between objects and adds one, so [{"A":1}, {"A":2}] has one separator and
// gives 2. It relies on the serializer writing exactly that separator; text other than [] counts
// as at least one row.
std::size_t countRows(const std::string& json) {
    return json == "[]" ? 0 : 1 + [&] {
        std::size_t n = 0;
        for (auto at = json.find("}, {"); at != std::string::npos; at = json.find("}, {", at + 1))
            ++n;
        return n;
    }();
}

// An unset variable comes back as an empty string, because a std::string must not be built from a
// null pointer. Callers therefore treat unset and empty alike.
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

void usage() {
    std::cout << "Uso: bench_description_search --database CAMINHO [opções] NOME=CORPO...\n"
                 "  --database CAMINHO     banco de produtos (arquivo: motor embarcado)\n"
                 "  --port PORTA           servidor Firebird desta máquina nessa porta\n"
                 "  --requests N           pedidos da instrução simples por caso (padrão 3;\n"
                 "                         0: sem ela)\n"
                 "  --seconds S            duração de cada caso do serviço (padrão 2)\n"
                 "  --sample-description   mostra uma descrição rara do meio do catálogo e sai\n";
}

} // namespace

// Returns 0 when done, 1 for a database error or a catalogue without a sample, and 2 for wrong
// arguments.
int main(int argc, char** argv) {
    std::string database, port;
    int requests = 3;
    double seconds = 2;
    bool sampleDescription = false;
    std::vector<Case> cases;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the option's value by moving the loop's own i forward, so the value is not read
        // again as an argument: with --requests at 1, i becomes 2 and the loop goes on at 3.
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
        else if (arg == "--requests")
            requests = std::stoi(value());
        else if (arg == "--seconds")
            seconds = std::stod(value());
        else if (arg == "--sample-description")
            sampleDescription = true;
        else if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        } else if (auto eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) != 0)
            cases.push_back({arg.substr(0, eq), arg.substr(eq + 1)});
        else {
            // Bare words without an equals sign end here, and so does --requests=5: anything
            // starting with two dashes is kept from becoming a case.
            std::cerr << "Opção desconhecida: " << arg << " (veja --help)\n";
            return 2;
        }
    }
    // Checked after the loop, so --database may stand anywhere among the cases.
    if (database.empty()) {
        usage();
        return 2;
    }
    tallyra::db::ConnectionParams params;
    params.set("DriverID", "FB");
    params.set("Database", database);
    params.set("User_Name", "SYSDBA");
    // TALLYRA_FB_PASSWORD wins over ISC_PASSWORD, which is looked up only when the first is unset
    // or empty.
    std::string password = env("TALLYRA_FB_PASSWORD");
    if (password.empty())
        password = env("ISC_PASSWORD");
    params.set("Password", password.empty() ? "embedded" : password);
    params.set("Port", port);

    // Leaving this block destroys the connection, so both the handler and the normal end call
    // shutdownClient() with it already closed.
    try {
        tallyra::db::Connection connection(params);
        if (sampleDescription) {
            // The longest description among fifty products from the middle of the catalogue:
            // with its variant and size it names only a few products.
            Query qry(connection);
            qry.addLine("SELECT FIRST 1 DESCRICAO FROM PRODUTO");
            // With a highest code of 100000 this covers codes 50000 to 50050. On an empty table
            // both bounds are null, no row matches and the run ends with 1.
            qry.addLine("WHERE CODIGO BETWEEN (SELECT MAX(CODIGO) / 2 FROM PRODUTO)");
            qry.addLine("AND (SELECT MAX(CODIGO) / 2 + 50 FROM PRODUTO)");
            // CODIGO settles equal lengths, so the same catalogue gives the same description on
            // every run.
            qry.addLine("ORDER BY CHAR_LENGTH(DESCRICAO) DESC, CODIGO");
            qry.open();
            if (!qry.next()) {
                std::cerr << "Nenhum produto no banco\n";
                return 1;
            }
            std::cout << qry.value(0).text << "\n";
            return 0;
        }
        // The copy as the service builds it, on this connection.
        const auto t0 = Clock::now();
        const auto match = tallyra::search::DescriptionMatch::read(connection);
        auto copy = std::make_shared<tallyra::search::DescriptionCopy>(match.folding(), match);
        tallyra::search::readAllProducts(connection, *copy, [] { return true; });
        // The time counts DescriptionMatch::read as well as the products, since t0 is taken before
        // both.
        std::printf("copy: %zu products, %.1f MB, built in %.2f s\n", copy->size(),
                    static_cast<double>(copy->bytes()) / (1024.0 * 1024.0),
                    std::chrono::duration<double>(Clock::now() - t0).count());
        std::printf("%-14s %10s %10s %10s %10s %10s %10s %8s %5s %s\n", "case", "plain p50",
                    "plain max", "nocopy p50", "nocopy p99", "copy p50", "copy p99", "scan ms",
                    "rows", "same rows");
        for (const Case& c : cases) {
            // Parsed once, outside every clock, so the three routes answer the same request and
            // parsing is in no figure.
            const ParamSet request = ParamSet::parse(c.body, "", kDeclared);
            std::vector<double> plain;
            std::string reference;
            // With --requests 0 this loop is skipped and reference stays empty, which is how the
            // comparison below knows there is nothing to compare with.
            for (int k = 0; k < requests; ++k) {
                const auto start = Clock::now();
                Query qry(connection);
                tallyra::bench::buildPlainListingStatement(qry, request);
                qry.open();
                reference = tallyra::json::serializeQuery(qry);
                plain.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
            // The service's page with and without the copy, taken in turn for `seconds`.
            std::vector<double> times[2];
            std::string replies[2];
            const auto until = Clock::now() + std::chrono::duration<double>(seconds);
            // Both routes get at least three samples even when one page takes longer than the
            // whole time allowed; --seconds 0 gives exactly three each. The deadline is looked at
            // only between pairs, so the two routes have equal counts.
            while (Clock::now() < until || times[0].size() < 3 || times[1].size() < 3) {
                // 0 is the page without the copy and 1 the page with it. Alternating them spreads
                // changes in caches and machine load over both.
                for (int with = 0; with < 2; ++with) {
                    const auto start = Clock::now();
                    replies[with] =
                        tallyra::json::serializeRows(tallyra::events::ProductListings::page(
                            connection, tallyra::api::listingRequest(request),
                            with ? copy.get() : nullptr));
                    times[with].push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                }
            }
            // The copy's own part: finding the candidates of the first page.
            double scan = 0;
            // Other requests leave scan at zero, and the column then shows 0.00.
            if (tallyra::events::isDescriptionSearch(tallyra::api::listingRequest(request))) {
                // The term is built with the copy's own folding, so both sides are folded alike,
                // and before the clock starts.
                const tallyra::search::SearchTerm term(request.asText("termo_busca"),
                                                       copy->folding());
                const auto start = Clock::now();
                constexpr int kScans = 20;
                // One search may be too short to time well, so the mean is taken: 10 ms for the
                // twenty gives 0.50.
                for (int k = 0; k < kScans; ++k)
                    copy->find(term, 26);
                scan = std::chrono::duration<double, std::milli>(Clock::now() - start).count() /
                       kScans;
            }
            // Identical text is tried first; after that only the row counts decide. 25 rows
            // against 25 in another order give ties, 24 against 25 give NO.
            auto same = [&](const std::string& reply) {
                if (reference.empty())
                    return "-";
                if (reply == reference)
                    return "yes";
                return countRows(reply) == countRows(reference) ? "ties" : "NO";
            };
            // The row count is that of the page with the copy. The last column holds two verdicts,
            // without the copy first, as in yes/ties.
            std::printf("%-14s %10.2f %10.2f %10.2f %10.2f %10.2f %10.2f %8.2f %5zu %s/%s\n",
                        c.name.c_str(), percentile(plain, 0.5), percentile(plain, 1.0),
                        percentile(times[0], 0.5), percentile(times[0], 0.99),
                        percentile(times[1], 0.5), percentile(times[1], 0.99), scan,
                        countRows(replies[1]), same(replies[0]), same(replies[1]));
            // Shows the finished line at once even when the output goes to a pipe or a file, where
            // it would otherwise wait in the buffer.
            std::fflush(stdout);
        }
    } catch (const std::exception& e) {
        std::cerr << "Erro: " << e.what() << "\n";
        tallyra::db::shutdownClient();
        return 1;
    }
    tallyra::db::shutdownClient();
    return 0;
}
