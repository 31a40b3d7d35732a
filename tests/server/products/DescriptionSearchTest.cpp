// A description search finds its rows through the search copy, or, without one, walks the
// description index only a little way; either way every page must be the page the plain
// listing statement gives, whatever the copy's state: not built, built, or behind products
// another connection has added, renamed and deleted since.

#include "server/db/Connection.h"
#include "server/db/DatabaseAdmin.h"
#include "server/db/Query.h"
#include "server/products/ProductListings.h"
#include "server/search/CopyReader.h"
#include "server/search/DescriptionCopy.h"
#include "server/search/DescriptionMatch.h"
#include "server/search/SearchCopy.h"
#include "tests/server/products/ListingComparison.h"
#include "tests/support/TestDatabase.h"
#include "tools/DemoDatabase.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace tallyra::testing {
namespace {

using tallyra::search::DescriptionCopy;
using tallyra::search::SearchCopy;
using Clock = std::chrono::steady_clock;

// The description column: UTF8 with the character set's own collation (bytes), UTF8 with one
// that takes letters as equal whatever their case and accents, or another character set (a
// shop system of Windows' code page). A search ignores case and accents on each.
enum class Collation { Binary, Insensitive, Win1252 };

using Variant = std::tuple<Backend, Collation>;

// A catalogue of about 4,000 products: generated ones, the awkward ones, and three more
// products for every generated description (ties across pages, some with barcodes).
void createCatalogue(const TestDatabase& db, Collation collation) {
    if (collation == Collation::Binary) {
        createProductSchema(db);
    } else {
        const std::string column = collation == Collation::Insensitive
                                       ? "CHARACTER SET UTF8 NOT NULL COLLATE UNICODE_CI_AI"
                                       : "CHARACTER SET WIN1252 NOT NULL";
        db.exec({"CREATE TABLE PRODUTO (CODIGO INTEGER NOT NULL, DESCRICAO VARCHAR(120) " + column +
                     ", PR_VENDA NUMERIC(15,2), "
                     "PR_CUSTO NUMERIC(15,2), QTD_ATUAL NUMERIC(15,3), UNIDADE CHAR(2), ATIVO "
                     "CHAR(1) DEFAULT 'S', DT_CADASTRO DATE, CONSTRAINT PK_PRODUTO PRIMARY KEY "
                     "(CODIGO))",
                 "CREATE TABLE CODEAN (CODPROD INTEGER NOT NULL, CODBARRA VARCHAR(20) NOT NULL)"});
        tallyra::db::Connection connection(db.params());
        tallyra::demo::createIndexes(connection);
    }
    {
        tallyra::db::Connection connection(db.params());
        tallyra::demo::populate(connection, 990, 11);
    }
    db.exec(awkwardProducts());
    std::vector<std::string> copies;
    for (int offset : {2000, 3000, 4000})
        copies.push_back("INSERT INTO PRODUTO (CODIGO, DESCRICAO, PR_VENDA, PR_CUSTO, QTD_ATUAL) "
                         "SELECT CODIGO + " +
                         std::to_string(offset) +
                         ", DESCRICAO, 1, 1, 1 FROM PRODUTO WHERE CODIGO BETWEEN 1 AND 990");
    copies.push_back("INSERT INTO CODEAN (CODPROD, CODBARRA) SELECT CODIGO, '78912' || CODIGO "
                     "FROM PRODUTO WHERE CODIGO > 2000 AND MOD(CODIGO, 3) = 0");
    db.exec(copies);
}

class DescriptionSearchTest : public ::testing::TestWithParam<Variant> {
protected:
    void SetUp() override {
        TALLYRA_REQUIRE_BACKEND(std::get<0>(GetParam()));
        m_db = std::make_unique<TestDatabase>(
            std::get<0>(GetParam()),
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        createCatalogue(*m_db, std::get<1>(GetParam()));
        m_service = std::make_unique<tallyra::db::Connection>(m_db->params());
        m_reference = std::make_unique<tallyra::db::Connection>(m_db->params());
    }

    void TearDown() override {
        m_service.reset();
        m_reference.reset();
        m_db.reset();
    }

    std::shared_ptr<DescriptionCopy> buildCopy() const {
        tallyra::db::Connection connection(m_db->params());
        const auto match = tallyra::search::DescriptionMatch::read(connection);
        auto copy = std::make_shared<DescriptionCopy>(match.folding(), match);
        tallyra::search::readAllProducts(connection, *copy, [] { return true; });
        return copy;
    }

    // The description of one generated product, for a search that finds only a few.
    std::string descriptionOf(int code) const {
        tallyra::db::Query qry(*m_reference);
        qry.addLine("SELECT DESCRICAO FROM PRODUTO WHERE CODIGO = :C");
        qry.setInteger("C", code);
        qry.open();
        EXPECT_TRUE(qry.next());
        return qry.value(0).text;
    }

    std::vector<std::string> words() const {
        return {"",
                "LEITE",
                "leite",
                "A_B",
                "50%",
                "%",
                "_",
                "FEIJÃO",
                "FEIJAO",
                "'OFÍCIO'",
                "INEXISTENTE",
                "SERRA FINA",
                "VINAGRE",
                "MANDIOCA",
                "ÁGUA",
                "agua",
                "feijao",
                "feijão",
                "cafe",
                "CAFÉ",
                "acucar refinado",
                "MUCARELA",
                "muçarela",
                "pão de",
                "Pao De",
                " 1L",
                "1L ",
                "PÉTALA%ZERO",
                "Ç",
                "AÇÚCAR REFINADO",
                descriptionOf(400),
                descriptionOf(777)};
    }

    // Walks the pages of a search made by the service (with `copy`, or without one) and by the
    // plain statement, comparing each; the whole listing too when it ends within `maxPages`.
    // Some deep pages are compared on their own. Returns the rows listed.
    std::size_t expectSameListing(const std::string& termo, DescriptionCopy* copy,
                                  int maxPages = 12) const {
        std::string reference = "[";
        std::string actual = "[";
        bool ended = false;
        auto page = [&](int n) {
            const auto params = listingParams(termo, "ALFA", std::to_string(n));
            const std::string context = "termo_busca='" + termo + "' pagina=" + std::to_string(n) +
                                        (copy ? " with the copy" : "");
            const std::string want = plainPage(*m_reference, params);
            const std::string got = tallyra::testing::servicePage(*m_service, params, copy);
            expectSameRows(want, got, true, context);
            return std::make_pair(want, got);
        };
        for (int n = 1; n <= maxPages && !ended; ++n) {
            const auto [want, got] = page(n);
            if (want == "[]" || got == "[]") {
                EXPECT_EQ(got, want) << termo << " page " << n;
                ended = true;
                break;
            }
            reference += (reference.size() > 1 ? ", " : "") + want.substr(1, want.size() - 2);
            actual += (actual.size() > 1 ? ", " : "") + got.substr(1, got.size() - 2);
        }
        if (ended)
            expectSameRows(reference + "]", actual + "]", false, "whole listing of " + termo);
        else
            for (int n : {60, 150, 401})
                page(n);
        return rowsOf(reference + "]").size();
    }

    void expectEveryWordListedAsThePlainStatementLists(DescriptionCopy* copy) const {
        for (const std::string& word : words())
            expectSameListing(word, copy);
    }

    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<tallyra::db::Connection> m_service;
    std::unique_ptr<tallyra::db::Connection> m_reference;
};

TEST_P(DescriptionSearchTest, EveryPageIsThePlainStatementsWithoutTheCopyAndWithIt) {
    expectEveryWordListedAsThePlainStatementLists(nullptr);
    const auto copy = buildCopy();
    EXPECT_GT(copy->size(), 3950u);
    expectEveryWordListedAsThePlainStatementLists(copy.get());
    // Page arguments as the collector may send them.
    for (const char* pagina : {"", "0", "-1", "-2147483648", "+3", "2147483647"})
        for (const char* termo : {"LEITE", "%", "INEXISTENTE"}) {
            const auto params = listingParams(termo, "ALFA", pagina);
            for (DescriptionCopy* with : {static_cast<DescriptionCopy*>(nullptr), copy.get()})
                expectSameRows(plainPage(*m_reference, params),
                               tallyra::testing::servicePage(*m_service, params, with), true,
                               std::string(termo) + " pagina='" + pagina + "'");
        }
}

// Handhelds' keyboards and the people on the floor type without accents: "feijao" finds
// FEIJÃO and "FEIJÃO" finds feijão, with the copy and without it, whatever the column's own
// collation (which still gives the order).
TEST_P(DescriptionSearchTest, AccentsAndCaseAreIgnoredBothWays) {
    tallyra::db::Connection connection(m_db->params());
    const auto match = tallyra::search::DescriptionMatch::read(connection);
    EXPECT_EQ(match.column(), std::get<1>(GetParam()) == Collation::Win1252
                                  ? tallyra::search::DescriptionMatch::Column::Other
                                  : tallyra::search::DescriptionMatch::Column::Utf8);
    EXPECT_FALSE(match.folding().binary);
    EXPECT_TRUE(match.folding().ignoresCase);
    EXPECT_TRUE(match.folding().ignoresAccents);

    const auto copy = buildCopy();
    const std::vector<std::vector<std::string>> alike = {
        {"FEIJÃO", "feijao", "FEIJAO", "Feijão"},
        {"CAFÉ TORRADO", "cafe torrado", "Café Torrado"},
        {"AÇÚCAR", "acucar", "açucar"},
        {"fradinho acúcar", "FRADINHO AÇUCAR"},
    };
    for (const auto& words : alike)
        for (DescriptionCopy* with : {static_cast<DescriptionCopy*>(nullptr), copy.get()}) {
            const std::string context =
                std::string(with ? "with the copy: " : "without the copy: ") + words.front();
            const std::string first = tallyra::testing::servicePage(
                *m_service, listingParams(words.front(), "ALFA", "1"), with);
            EXPECT_FALSE(rowsOf(first).empty()) << context;
            for (const std::string& word : words)
                EXPECT_EQ(tallyra::testing::servicePage(*m_service,
                                                        listingParams(word, "ALFA", "1"), with),
                          first)
                    << context << " / " << word;
        }
    // The product written in lower case with accents is among the rows of the upper-case
    // word without them.
    for (DescriptionCopy* with : {static_cast<DescriptionCopy*>(nullptr), copy.get()}) {
        const auto rows = rowsOf(tallyra::testing::servicePage(
            *m_service, listingParams("FEIJAO FRADINHO", "ALFA", "1"), with));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(tallyra::testing::descriptionOf(rows[0]),
                  "feij\\u00E3o fradinho a\\u00E7\\u00FAcar");
    }
}

// Another program adds, renames and deletes products after the copy was built.
TEST_P(DescriptionSearchTest, ProductsChangedByAnotherConnectionAreListedAsTheStatementLists) {
    SearchCopy keeper({}, SearchCopy::Timing{std::chrono::milliseconds(300), std::chrono::hours(1),
                                             std::chrono::hours(1)});
    keeper.start(m_db->params());
    ASSERT_TRUE(keeper.waitUntilReady(std::chrono::seconds(60)));
    m_db->exec({
        "INSERT INTO PRODUTO (CODIGO, DESCRICAO, PR_VENDA, PR_CUSTO, QTD_ATUAL) "
        "VALUES (900001, 'PRODUTO NOVO ZZTOP LEITE', 2, 1, 5)",
        "INSERT INTO CODEAN (CODPROD, CODBARRA) VALUES (900001, '7891234000017')",
        "INSERT INTO PRODUTO (CODIGO, DESCRICAO, PR_VENDA, PR_CUSTO, QTD_ATUAL) "
        "VALUES (1500, 'AAA DO MEIO XYZZY VINAGRE', 2, 1, 5)",
        "UPDATE PRODUTO SET DESCRICAO = 'AAA PRIMEIRO RENOMEADO SERRA FINA' WHERE CODIGO = 500",
        "UPDATE PRODUTO SET DESCRICAO = 'ITEM TROCADO' WHERE CODIGO = 1005",
        "UPDATE PRODUTO SET DESCRICAO = 'ZZZ ÚLTIMO MANDIOCA' WHERE CODIGO = 2500",
        "UPDATE PRODUTO SET PR_VENDA = 9 WHERE CODIGO = 2501",
        "DELETE FROM CODEAN WHERE CODPROD IN (10, 2010)",
        "DELETE FROM PRODUTO WHERE CODIGO IN (10, 2010)",
        "INSERT INTO CODEAN (CODPROD, CODBARRA) VALUES (2002, '7891234000024')",
    });
    // The product added with a code above every other is found by the very next search.
    const auto copy = keeper.ready();
    ASSERT_TRUE(copy);
    EXPECT_EQ(expectSameListing("ZZTOP", copy.get()), 1u);
    EXPECT_GE(expectSameListing("LEITE", copy.get()), 15u);

    // After one look for changes every page is the statement's again.
    keeper.refreshNow();
    ASSERT_EQ(keeper.ready(), copy);
    EXPECT_EQ(expectSameListing("XYZZY", copy.get()), 1u);
    EXPECT_EQ(expectSameListing("RENOMEADO", copy.get()), 1u);
    expectEveryWordListedAsThePlainStatementLists(copy.get());
}

// A service that is never idle still looks for changes, at the latest after its longest pause:
// searches keep coming here more often than the pause that counts as idle, so only that latest
// look can find the new name. (How soon, with the service's own timing, is the search
// benchmark's figure.)
TEST_P(DescriptionSearchTest, ARenamedProductIsFoundByItsNewNameWhileSearchesKeepComing) {
    SearchCopy keeper({}, SearchCopy::Timing{std::chrono::milliseconds(300),
                                             std::chrono::milliseconds(200),
                                             std::chrono::milliseconds(1000)});
    keeper.start(m_db->params());
    ASSERT_TRUE(keeper.waitUntilReady(std::chrono::seconds(60)));
    m_db->exec({"UPDATE PRODUTO SET DESCRICAO = 'NOME NOVO QWERTY' WHERE CODIGO = 321"});
    const auto renamed = Clock::now();
    const auto params = listingParams("QWERTY", "ALFA", "1");
    std::size_t rows = 0;
    // The limit only ends a wait that failed.
    while (rows == 0 && Clock::now() - renamed < std::chrono::seconds(60)) {
        keeper.noteListing();
        const auto copy = keeper.ready();
        ASSERT_TRUE(copy);
        rows = rowsOf(tallyra::testing::servicePage(*m_service, params, copy.get())).size();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(rows, 1u);
}

// A database restored from a backup is a new database at the same place: its products, its
// creation date and its transaction numbers are others.
TEST_P(DescriptionSearchTest, ANewDatabaseInThePlaceOfTheOldIsCopiedAnew) {
    SearchCopy keeper({}, SearchCopy::Timing{std::chrono::milliseconds(100),
                                             std::chrono::milliseconds(200),
                                             std::chrono::milliseconds(500)});
    keeper.start(m_db->params());
    ASSERT_TRUE(keeper.waitUntilReady(std::chrono::seconds(60)));
    const auto old = keeper.ready();
    m_service.reset();
    m_reference.reset();
    {
        tallyra::db::Connection admin(m_db->params());
        tallyra::db::Query kill(admin);
        kill.addLine("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
        kill.execute();
    }
    tallyra::db::dropDatabase(m_db->params());
    tallyra::db::createDatabase(m_db->params(), {.forcedWrites = false});
    createProductSchema(*m_db);
    {
        tallyra::db::Connection connection(m_db->params());
        tallyra::demo::populate(connection, 50, 3);
    }
    std::shared_ptr<DescriptionCopy> copy;
    for (auto until = Clock::now() + std::chrono::seconds(30); Clock::now() < until;) {
        copy = keeper.ready();
        if (copy && copy != old)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(copy);
    ASSERT_NE(copy, old);
    EXPECT_EQ(copy->size(), 50u);
    m_service = std::make_unique<tallyra::db::Connection>(m_db->params());
    m_reference = std::make_unique<tallyra::db::Connection>(m_db->params());
    for (const char* word : {"LEITE", "SERRA FINA", "%"})
        expectSameListing(word, copy.get());
}

INSTANTIATE_TEST_SUITE_P(Variants, DescriptionSearchTest,
                         ::testing::Combine(::testing::ValuesIn(allBackends()),
                                            ::testing::Values(Collation::Binary,
                                                              Collation::Insensitive,
                                                              Collation::Win1252)),
                         [](const auto& info) {
                             const Collation collation = std::get<1>(info.param);
                             return std::string(backendName(std::get<0>(info.param))) +
                                    (collation == Collation::Binary        ? "Binary"
                                     : collation == Collation::Insensitive ? "Insensitive"
                                                                           : "Win1252");
                         });

} // namespace
} // namespace tallyra::testing
