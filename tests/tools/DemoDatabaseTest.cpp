/*
 * Checks the demo catalogue generator in three ways: barcode check digits on fixed numbers, the
 * generated rows on each usable backend, and the command-line tool run as a separate process
 * against a database in use. The generator test creates schema, rows and indexes in that order,
 * then counts with scalar() and compares complete dumps. The tool test gets exit status and text
 * from runDemoTool(), and asks its own open connection whether the data is still there.
 */
#include "tools/DemoDatabase.h"

#include "server/db/Connection.h"
#include "server/db/Query.h"
#include "server/json/RowsJson.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using tallyra::db::Connection;
using tallyra::db::Query;
using tallyra::testing::Backend;
using tallyra::testing::TestDatabase;

namespace {

// The demo tool run as a program: its exit status and what it wrote (output and errors).
struct ToolRun {
    int status = -1;
    std::string output;
};

// Starts the tool without a shell and waits for it, with both output streams sent to one file that
// is read after the tool has ended. If it cannot be started, status stays -1 and output is empty.
ToolRun runDemoTool(const std::vector<std::string>& arguments) {
    const std::filesystem::path output = std::filesystem::temp_directory_path() /
                                         ("tallyra-demodb-" + std::to_string(::getpid()) + ".txt");
    std::vector<std::string> words = {TALLYRA_DEMODB_BINARY};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // argv points into the strings of words, so words must be complete before the loop and outlive
    // the spawn; growing it later could move the strings. The closing null marks the end of the
    // list.
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // Must follow the open above: descriptor 2 becomes a copy of the already redirected 1, so
    // errors and output share one file position and do not overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    ToolRun run;
    pid_t child = -1;
    const int started =
        posix_spawn(&child, TALLYRA_DEMODB_BINARY, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        return run;
    int status = 0;
    ::waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ostringstream text;
    text << std::ifstream(output, std::ios::binary).rdbuf();
    run.output = text.str();
    std::filesystem::remove(output);
    return run;
}

std::int64_t scalar(Connection& c, const std::string& sql) {
    Query q(c);
    q.addLine(sql);
    q.open();
    EXPECT_TRUE(q.next());
    return q.value(0).integer;
}

TEST(Ean13, CheckDigit) {
    // Weights 1 and 3 alternate from the left: 7+24+9+3+0+0+0+3+0+0+1+0 = 47, and 3 more reach 50,
    // so the check digit is 3.
    EXPECT_EQ(tallyra::demo::ean13(789100010010ULL), "7891000100103");
    EXPECT_TRUE(tallyra::demo::isValidEan13("7896006700012"));
    EXPECT_FALSE(tallyra::demo::isValidEan13("7896006700013"));
    EXPECT_FALSE(tallyra::demo::isValidEan13("789600670001"));
}

class DemoDatabaseTest : public ::testing::TestWithParam<Backend> {};

TEST_P(DemoDatabaseTest, GeneratesARealisticDeterministicCatalogue) {
    TALLYRA_REQUIRE_BACKEND(GetParam());
    // Each pass uses a database of its own, and c, declared after db, is closed before db drops
    // it. Only the dumps outlive the passes.
    std::string dumps[2];
    for (int run = 0; run < 2; ++run) {
        TestDatabase db(GetParam(), "demo");
        Connection c(db.params());
        tallyra::demo::createSchema(c);
        const auto catalogue = tallyra::demo::populate(c, 600, 42);
        tallyra::demo::createIndexes(c);
        EXPECT_EQ(catalogue.products, 600);
        EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM PRODUTO WHERE CODIGO > 0"), 600);
        // Codes 0 and -1, the placeholder rows that populate() adds beyond the 600 and leaves out
        // of catalogue.products. Their barcodes are counted, so the next check needs no filter.
        EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM PRODUTO WHERE CODIGO <= 0"), 2);
        EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM CODEAN"), catalogue.barcodes);
        // The cases the service must handle are all present.
        EXPECT_GT(scalar(c, "SELECT COUNT(*) FROM PRODUTO WHERE PR_VENDA IS NULL"), 0);
        // Negative stock has a chance of 3 in 100, about 18 of 600 rows. The fixed seed 42 gives
        // the same rows on every run, so these checks do not pass or fail by luck.
        EXPECT_GT(scalar(c, "SELECT COUNT(*) FROM PRODUTO WHERE QTD_ATUAL < 0"), 0);
        EXPECT_GT(scalar(c, "SELECT COUNT(*) FROM PRODUTO P WHERE NOT EXISTS "
                            "(SELECT 1 FROM CODEAN C WHERE C.CODPROD = P.CODIGO)"),
                  0);
        EXPECT_GT(scalar(c, "SELECT COUNT(*) FROM (SELECT CODPROD FROM CODEAN GROUP BY CODPROD "
                            "HAVING COUNT(*) > 1)"),
                  0);
        EXPECT_GT(scalar(c, "SELECT COUNT(*) FROM PRODUTO WHERE DESCRICAO CONTAINING ','"), 0);
        EXPECT_GT(scalar(c, "SELECT COUNT(*) FROM PRODUTO WHERE DESCRICAO CONTAINING '/'"), 0);
        EXPECT_GT(scalar(c, "SELECT COUNT(*) FROM PRODUTO WHERE DESCRICAO CONTAINING '\"'"), 0);
        EXPECT_GT(scalar(c, "SELECT COUNT(*) FROM PRODUTO WHERE DESCRICAO CONTAINING 'Ç'"), 0);

        Query barcodes(c);
        barcodes.addLine("SELECT CODBARRA FROM CODEAN");
        barcodes.open();
        while (barcodes.next())
            ASSERT_TRUE(tallyra::demo::isValidEan13(barcodes.value(0).text))
                << barcodes.value(0).text;
        barcodes.close();

        Query all(c);
        // LEFT JOIN keeps products without a barcode in the dump, and ORDER BY gives both passes
        // the same row order, which SQL does not promise without it.
        all.addLine("SELECT P.*, C.CODBARRA FROM PRODUTO P LEFT JOIN CODEAN C ON "
                    "C.CODPROD = P.CODIGO ORDER BY P.CODIGO, C.CODBARRA");
        all.open();
        dumps[run] = tallyra::json::serializeQuery(all);
    }
    EXPECT_EQ(dumps[0], dumps[1]); // same seed, same rows
}

// While a service holds the file through the embedded engine (here: this test), the tool
// neither takes the database for missing nor shows the engine's lock error: it says who holds
// it and what to do, and leaves it as it is, even when told to recreate it.
TEST(DemoTool, OnADatabaseHeldByAServiceSaysWhatToDo) {
    TestDatabase db(Backend::Embedded, "demo_em_uso");
    Connection holder(db.params());
    tallyra::demo::createSchema(holder);
    tallyra::demo::populate(holder, 20, 1);
    const std::string said = "O banco de dados " + db.path() +
                             " está em uso por outro programa (o serviço do ServerTallyra?). "
                             "Pare o serviço ou use um servidor Firebird (--port 3050 aqui, e "
                             "Database=localhost:" +
                             db.path() + " no ServerTallyra.ini) e tente de novo.\n";
    for (const auto& mode : {"--check", "--force"}) {
        SCOPED_TRACE(mode);
        const ToolRun run = runDemoTool({"--database", db.path(), "--products", "5", mode});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, said);
    }
    // Still the 20 rows from above and not the 5 the tool was asked for, so --force has replaced
    // nothing.
    EXPECT_EQ(scalar(holder, "SELECT COUNT(*) FROM PRODUTO WHERE CODIGO > 0"), 20);
}

INSTANTIATE_TEST_SUITE_P(Backends, DemoDatabaseTest,
                         ::testing::ValuesIn(tallyra::testing::allBackends()),
                         [](const auto& info) {
                             return tallyra::testing::backendName(info.param);
                         });

} // namespace
