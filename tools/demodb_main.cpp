// tallyra-demodb: creates a Firebird product database with generated products, for the
// demo run, the tests and the benchmarks.

#include "server/db/Connection.h"
#include "server/db/DatabaseAdmin.h"
#include "server/db/DbError.h"
#include "server/db/Query.h"
#include "server/text/Numbers.h"
#include "tools/DemoDatabase.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

void usage() {
    std::cout
        << "Uso: tallyra-demodb --database CAMINHO [opções]\n"
           "  --database CAMINHO  arquivo do banco (ou host:caminho, host/porta:caminho)\n"
           "  --port PORTA        servidor Firebird desta máquina nessa porta\n"
           "                      (sem --port: motor embarcado, acesso direto ao arquivo)\n"
           "  --user NOME         usuário (padrão SYSDBA)\n"
           "  --products N        quantidade de produtos (padrão 2000)\n"
           "  --seed S            semente do gerador (padrão 1)\n"
           "  --force             apaga e recria um banco já existente\n"
           "  --forced-writes     deixa a gravação forçada ligada, como no banco de uma loja\n"
           "                      (o banco é carregado sem ela)\n"
           "  --check             só confere se o banco abre e conta os produtos\n"
           "A senha vem da variável de ambiente TALLYRA_FB_PASSWORD (ou ISC_PASSWORD).\n";
}

// Another process holds the file through the embedded engine, most likely a ServerTallyra
// service running on it: say so, and what to do, instead of the engine's lock error.
int databaseInUse(const std::string& database) {
    std::cerr << "O banco de dados " << database
              << " está em uso por outro programa (o serviço do ServerTallyra?). Pare o serviço "
                 "ou use um servidor Firebird (--port 3050 aqui, e Database=localhost:"
              << database << " no ServerTallyra.ini) e tente de novo.\n";
    return 1;
}

int countProducts(tallyra::db::Connection& connection) {
    tallyra::db::Query query(connection);
    query.addLine("SELECT COUNT(*) AS TOTAL FROM PRODUTO WHERE CODIGO > 0");
    query.open();
    query.next();
    return static_cast<int>(query.value(0).integer);
}

} // namespace

int main(int argc, char** argv) {
    std::string database, port, user = "SYSDBA";
    int products = 2000;
    std::uint64_t seed = 1;
    bool force = false, checkOnly = false, forcedWrites = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "Falta o valor de " << arg << "\n";
                std::exit(2);
            }
            return argv[++i];
        };
        try {
            if (arg == "--database")
                database = value();
            else if (arg == "--port")
                port = value();
            else if (arg == "--user")
                user = value();
            else if (arg == "--products")
                products = std::stoi(value());
            else if (arg == "--seed")
                seed = std::stoull(value());
            else if (arg == "--force")
                force = true;
            else if (arg == "--forced-writes")
                forcedWrites = true;
            else if (arg == "--check")
                checkOnly = true;
            else if (arg == "--help" || arg == "-h") {
                usage();
                return 0;
            } else {
                std::cerr << "Opção desconhecida: " << arg << "\n";
                usage();
                return 2;
            }
        } catch (const std::exception&) {
            std::cerr << "Valor inválido para " << arg << "\n";
            return 2;
        }
    }
    if (database.empty() || products < 0) {
        usage();
        return 2;
    }

    const char* password = std::getenv("TALLYRA_FB_PASSWORD");
    if (!password)
        password = std::getenv("ISC_PASSWORD");

    tallyra::db::ConnectionParams params;
    params.set("DriverID", "FB");
    params.set("Database", database);
    params.set("User_Name", user);
    params.set("Password", password ? password : "");
    params.set("Port", port);

    try {
        bool exists = false;
        {
            tallyra::db::Connection probe(params);
            try {
                probe.open();
                exists = true;
            } catch (const tallyra::db::DbError& e) {
                if (e.databaseInUse())
                    return databaseInUse(database);
            }
        }
        if (checkOnly || (exists && !force)) {
            if (!exists) {
                std::cerr << "Banco não encontrado: " << database << "\n";
                return 1;
            }
            tallyra::db::Connection connection(params);
            std::cout << "Banco " << database << " aberto: " << countProducts(connection)
                      << " produtos.\n";
            return 0;
        }
        if (exists)
            tallyra::db::dropDatabase(params);

        const auto start = std::chrono::steady_clock::now();
        tallyra::db::createDatabase(params, {.forcedWrites = false});
        tallyra::db::Connection connection(params);
        tallyra::demo::createSchema(connection);
        const auto catalogue = tallyra::demo::populate(connection, products, seed);
        tallyra::demo::createIndexes(connection);
        connection.close();
        if (forcedWrites)
            tallyra::db::setForcedWrites(params, true);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::cout << "Banco " << database << " criado: " << catalogue.products << " produtos, "
                  << catalogue.barcodes << " códigos de barras em "
                  << tallyra::text::formatDecimal(seconds, 2) << " s.\n";
        return 0;
    } catch (const tallyra::db::DbError& e) {
        if (e.databaseInUse())
            return databaseInUse(database);
        std::cerr << "Erro: " << e.what() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "Erro: " << e.what() << "\n";
        return 1;
    }
}
