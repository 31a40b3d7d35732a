#include "tools/DemoDatabase.h"

#include "server/db/Connection.h"
#include "server/db/Query.h"
#include "server/events/JsonSerializer.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

using tallyra::db::Connection;
using tallyra::db::Query;
using tallyra::testing::Backend;
using tallyra::testing::TestDatabase;

namespace {

std::int64_t scalar(Connection& c, const std::string& sql) {
    Query q(c);
    q.addLine(sql);
    q.open();
    EXPECT_TRUE(q.next());
    return q.value(0).integer;
}

TEST(Ean13, CheckDigit) {
    EXPECT_EQ(tallyra::demo::ean13(789100010010ULL), "7891000100103");
    EXPECT_TRUE(tallyra::demo::isValidEan13("7896006700012"));
    EXPECT_FALSE(tallyra::demo::isValidEan13("7896006700013"));
    EXPECT_FALSE(tallyra::demo::isValidEan13("789600670001"));
}

class DemoDatabaseTest : public ::testing::TestWithParam<Backend> {};

TEST_P(DemoDatabaseTest, GeneratesARealisticDeterministicCatalogue) {
    TALLYRA_REQUIRE_BACKEND(GetParam());
    std::string dumps[2];
    for (int run = 0; run < 2; ++run) {
        TestDatabase db(GetParam(), "demo");
        Connection c(db.params());
        tallyra::demo::createSchema(c);
        const auto catalogue = tallyra::demo::populate(c, 600, 42);
        tallyra::demo::createIndexes(c);
        EXPECT_EQ(catalogue.products, 600);
        EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM PRODUTO WHERE CODIGO > 0"), 600);
        EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM PRODUTO WHERE CODIGO <= 0"), 2);
        EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM CODEAN"), catalogue.barcodes);
        // The cases the service must handle are all present.
        EXPECT_GT(scalar(c, "SELECT COUNT(*) FROM PRODUTO WHERE PR_VENDA IS NULL"), 0);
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
        all.addLine("SELECT P.*, C.CODBARRA FROM PRODUTO P LEFT JOIN CODEAN C ON "
                    "C.CODPROD = P.CODIGO ORDER BY P.CODIGO, C.CODBARRA");
        all.open();
        dumps[run] = tallyra::events::serializeQuery(all);
    }
    EXPECT_EQ(dumps[0], dumps[1]); // same seed, same rows
}

INSTANTIATE_TEST_SUITE_P(Backends, DemoDatabaseTest,
                         ::testing::ValuesIn(tallyra::testing::allBackends()),
                         [](const auto& info) {
                             return tallyra::testing::backendName(info.param);
                         });

} // namespace
