// bench_description_search: one listing request after another through server/db on one
// connection, no HTTP: the plain listing statement (what a search cost before), and the
// listing as the service runs it, with and without the in-memory search copy.

#include "server/db/Connection.h"
#include "server/db/ConnectionParams.h"
#include "server/db/Query.h"
#include "server/events/JsonSerializer.h"
#include "server/events/ListingStatement.h"
#include "server/service/ParamSet.h"

#include <algorithm>
#include <chrono>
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

std::size_t countRows(const std::string& json) {
    return json == "[]" ? 0 : 1 + [&] {
        std::size_t n = 0;
        for (auto at = json.find("}, {"); at != std::string::npos; at = json.find("}, {", at + 1))
            ++n;
        return n;
    }();
}

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

void usage() {
    std::cout << "Uso: bench_description_search --database CAMINHO [opções] NOME=CORPO...\n"
                 "  --database CAMINHO     banco de produtos (arquivo: motor embarcado)\n"
                 "  --port PORTA           servidor Firebird desta máquina nessa porta\n"
                 "  --requests N           pedidos da instrução simples por caso (padrão 3)\n"
                 "  --sample-description   mostra uma descrição rara do meio do catálogo e sai\n";
}

} // namespace

int main(int argc, char** argv) {
    std::string database, port;
    int requests = 3;
    bool sampleDescription = false;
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
        else if (arg == "--requests")
            requests = std::stoi(value());
        else if (arg == "--sample-description")
            sampleDescription = true;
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
    if (database.empty()) {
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
        if (sampleDescription) {
            // The longest description among fifty products from the middle of the catalogue:
            // with its variant and size it names only a few products.
            Query qry(connection);
            qry.addLine("SELECT FIRST 1 DESCRICAO FROM PRODUTO");
            qry.addLine("WHERE CODIGO BETWEEN (SELECT MAX(CODIGO) / 2 FROM PRODUTO)");
            qry.addLine("AND (SELECT MAX(CODIGO) / 2 + 50 FROM PRODUTO)");
            qry.addLine("ORDER BY CHAR_LENGTH(DESCRICAO) DESC, CODIGO");
            qry.open();
            if (!qry.next()) {
                std::cerr << "Nenhum produto no banco\n";
                return 1;
            }
            std::cout << qry.value(0).text << "\n";
            return 0;
        }
        std::printf("%-14s %10s %10s %6s\n", "case", "plain p50", "plain max", "rows");
        for (const Case& c : cases) {
            const ParamSet request = ParamSet::parse(c.body, "", kDeclared);
            std::vector<double> ms;
            std::size_t rows = 0;
            for (int k = 0; k < requests; ++k) {
                const auto t0 = Clock::now();
                Query qry(connection);
                tallyra::events::buildPlainListingStatement(qry, request);
                rows = countRows(tallyra::events::serializeQuery(qry));
                ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            }
            std::printf("%-14s %10.2f %10.2f %6zu\n", c.name.c_str(), percentile(ms, 0.5),
                        percentile(ms, 1.0), rows);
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
