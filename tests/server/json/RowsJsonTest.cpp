/*
 * Pins the exact text that values, numbers and rows get in a JSON reply. Escaping and number
 * formatting are called directly, while the parameterised tests run real statements on each
 * backend, in a database made by their fixture, and compare the whole reply as one string, so
 * spacing, key order and escapes all count. They also fix the division of work around a query: the
 * caller opens it, the serialiser only reads it, and it is still open afterwards.
 */
#include "server/json/RowsJson.h"
#include "server/json/JsonText.h"

#include "server/db/Connection.h"
#include "server/db/DbError.h"
#include "server/db/Query.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <cmath>

#include <locale>
#include <stdexcept>

using tallyra::db::Connection;
using tallyra::db::Query;
using tallyra::json::appendEscaped;
using tallyra::json::formatNumber;
using tallyra::json::serializeQuery;
using tallyra::testing::Backend;
using tallyra::testing::TestDatabase;

namespace {

// The function under test appends to a string it is given, so each case starts from an empty one.
// The result carries no surrounding quotes.
std::string escaped(std::string_view text) {
    std::string out;
    appendEscaped(out, text);
    return out;
}

TEST(JsonEscaping, EscapesEverythingButTheSafeSet) {
    // A slash stays bare in A/B but becomes \/ after a less-than sign, so no closing script tag
    // can appear in the output. Characters beyond U+FFFF need a surrogate pair: U+1F600 less
    // 0x10000 is 0xF600, whose upper ten bits 0x3D give D83D and whose lower ten bits 0x200 give
    // DE00.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"CAFÉ, 500G", "CAF\\u00C9\\u002C 500G"},
        {"A/B", "A/B"},
        {"</script>", "\\u003C\\/script\\u003E"},
        {"a\"b\\c", "a\\\"b\\\\c"},
        {"\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
        {"!$'()*-.@_ az09", "!$'()*-.@_ az09"},
        {",:;#%&+=?[]{}^|~`", "\\u002C\\u003A\\u003B\\u0023\\u0025\\u0026\\u002B\\u003D\\u003F"
                              "\\u005B\\u005D\\u007B\\u007D\\u005E\\u007C\\u007E\\u0060"},
        {"\x7F\x01", "\\u007F\\u0001"},
        {"AÇÃO", "A\\u00C7\\u00C3O"},
        {"€", "\\u20AC"},
        {"😀", "\\uD83D\\uDE00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(escaped(c.in), c.out) << c.in;
}

TEST(JsonNumbers, GeneralFormWithDotWhateverTheLocale) {
    // A comma-decimal global locale must not leak into the output.
    struct Comma : std::numpunct<char> {
        // Overriding this one virtual is enough: Comma inherits the facet id of
        // std::numpunct<char>, so it takes that facet's place in a locale built with it.
        char do_decimal_point() const override { return ','; }
    };
    // The new locale owns the facet and deletes it, so there is no delete here. The previous
    // global locale is kept because the change affects the whole process.
    const std::locale previous = std::locale::global(std::locale(std::locale(), new Comma));
    // The double nearest to 0.1 + 0.2 prints as 0.30000000000000004 with 17 significant digits, so
    // the expected 0.3 demands fewer, while 1234567.891 needs at least ten. Trailing zeros go, and
    // exponents carry neither a plus sign nor padding: 1E20, 1E-5.
    struct Case {
        double in;
        const char* out;
    } cases[] = {{12.50, "12.5"},
                 {10.00, "10"},
                 {0.35, "0.35"},
                 {-2, "-2"},
                 {0, "0"},
                 {1234567.891, "1234567.891"},
                 {0.1 + 0.2, "0.3"},
                 {1e20, "1E20"},
                 {0.00001, "1E-5"},
                 // JSON has no such numbers: never INF nor NaN on the wire.
                 {HUGE_VAL, "null"},
                 {-HUGE_VAL, "null"},
                 {std::nan(""), "null"}};
    for (const auto& c : cases)
        EXPECT_EQ(formatNumber(c.in), c.out) << c.in;
    // EXPECT_EQ does not leave the test on a mismatch, so this line is still reached after a
    // failed case and later tests get their locale back.
    std::locale::global(previous);
}

class SerializerTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        TALLYRA_REQUIRE_BACKEND(GetParam());
        // The database comes first because the connection takes its parameters. Naming it after
        // the running test, whose name includes the backend suffix, keeps the tests' names apart.
        db = std::make_unique<TestDatabase>(
            GetParam(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
        connection = std::make_unique<Connection>(db->params());
    }
    // Members are destroyed in reverse order, so the connection declared below closes before the
    // database object goes. Keep this order.
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<Connection> connection;
};

TEST_P(SerializerTest, EveryColumnKindHasItsWrittenForm) {
    // K is 2^53 + 1, which a double cannot hold: a detour through floating point would print
    // 9007199254740992. The second row leaves all columns null, to show that each kind writes null
    // rather than a zero or an empty text.
    db->exec({"CREATE TABLE TIPOS (I SMALLINT, J INTEGER, K BIGINT, N NUMERIC(15,2), "
              "D DECIMAL(9,3), F DOUBLE PRECISION, G FLOAT, C CHAR(5), V VARCHAR(30), "
              "M BLOB SUB_TYPE TEXT, B BLOB SUB_TYPE BINARY, L BOOLEAN, DT DATE, TM TIME, "
              "TS TIMESTAMP)",
              "INSERT INTO TIPOS VALUES (-3, 2147483647, 9007199254740993, 12.50, 10.000, 0.35, "
              "1.5, 'AB', 'CAFÉ, 500G', 'linha 1' || ascii_char(10) || '</b>', x'00FF10', TRUE, "
              "DATE '2024-01-02', TIME '12:00:00', TIMESTAMP '2024-01-02 06:00:00')",
              "INSERT INTO TIPOS (I) VALUES (NULL)"});
    Query q(*connection);
    q.addLine("SELECT * FROM TIPOS");
    q.open();
    const std::string json = serializeQuery(q);
    // CHAR(5) keeps its padding, and the bytes 00 FF 10 become AP8Q in Base64. Dates and times are
    // quoted seconds: 3913315200 is 45293 days of 86400 seconds, counted from 1899-12-30, 12:00 is
    // 43200, and the timestamp adds 6 hours, or 21600, to the date's figure.
    EXPECT_EQ(json,
              "[{\"I\": -3, \"J\": 2147483647, \"K\": 9007199254740993, \"N\": 12.5, \"D\": 10, "
              "\"F\": 0.35, \"G\": 1.5, \"C\": \"AB   \", \"V\": \"CAF\\u00C9\\u002C 500G\", "
              "\"M\": \"linha 1\\n\\u003C\\/b\\u003E\", \"B\": \"AP8Q\", \"L\": true, "
              "\"DT\": \"3913315200\", \"TM\": \"43200\", \"TS\": \"3913336800\"}, "
              "{\"I\": null, \"J\": null, \"K\": null, \"N\": null, \"D\": null, \"F\": null, "
              "\"G\": null, \"C\": null, \"V\": null, \"M\": null, \"B\": null, \"L\": null, "
              "\"DT\": null, \"TM\": null, \"TS\": null}]");
    EXPECT_TRUE(q.isOpen()); // the caller closes it
}

TEST_P(SerializerTest, NoRowsGiveEmptyArrayAndRowsAreJoinedOnOneLine) {
    tallyra::testing::createProductSchema(*db);
    db->exec({"INSERT INTO PRODUTO (CODIGO, DESCRICAO, PR_VENDA, QTD_ATUAL) VALUES "
              "(1, 'A/B', 12.50, 3)",
              "INSERT INTO PRODUTO (CODIGO, DESCRICAO, PR_VENDA, QTD_ATUAL) VALUES "
              "(2, 'C:D', 10.00, -1.5)"});
    Query none(*connection);
    none.addLine("SELECT CODIGO FROM PRODUTO WHERE CODIGO < 0");
    none.open();
    EXPECT_EQ(serializeQuery(none), "[]");

    Query two(*connection);
    // No barcode is inserted, so the left join yields a null CODBARRA for both products. The
    // computed price must appear under its alias, PRECOVENDA.
    two.addLine("SELECT P.CODIGO, P.DESCRICAO, coalesce(P.PR_VENDA,0) as PRECOVENDA, "
                "C.CODBARRA, P.QTD_ATUAL FROM PRODUTO P LEFT JOIN CODEAN C ON "
                "C.CODPROD = P.CODIGO ORDER BY P.CODIGO");
    two.open();
    EXPECT_EQ(serializeQuery(two),
              "[{\"CODIGO\": 1, \"DESCRICAO\": \"A/B\", \"PRECOVENDA\": 12.5, \"CODBARRA\": null, "
              "\"QTD_ATUAL\": 3}, {\"CODIGO\": 2, \"DESCRICAO\": \"C\\u003AD\", \"PRECOVENDA\": "
              "10, \"CODBARRA\": null, \"QTD_ATUAL\": -1.5}]");
}

// Serialising only writes rows: the owner opens the query and answers for its errors. A query
// it did not open is refused and left as it was, never run.
TEST_P(SerializerTest, WritesOnlyAnOpenQueryAndNeverRunsOne) {
    tallyra::testing::createProductSchema(*db);
    db->exec({"INSERT INTO PRODUTO (CODIGO, DESCRICAO, QTD_ATUAL) VALUES (1, 'A', 3)"});
    Query noStatement(*connection);
    // A failed open must leave the query closed, so serialising it afterwards is refused with a
    // logic_error, a different type from the database's own error.
    EXPECT_THROW(noStatement.open(), tallyra::db::DbError);
    EXPECT_THROW(serializeQuery(noStatement), std::logic_error);
    Query update(*connection);
    update.addLine("UPDATE PRODUTO SET QTD_ATUAL = 1");
    EXPECT_THROW(update.open(), tallyra::db::DbError);
    EXPECT_THROW(serializeQuery(update), std::logic_error);

    Query select(*connection);
    select.addLine("SELECT CODIGO FROM PRODUTO");
    EXPECT_THROW(serializeQuery(select), std::logic_error);
    EXPECT_FALSE(select.isOpen());
    select.open();
    select.close(); // read and closed again: still not the serialiser's to open
    EXPECT_THROW(serializeQuery(select), std::logic_error);
    EXPECT_FALSE(select.isOpen());

    // Reads the stock back from the table: it would be 1 instead of the inserted 3 had the refused
    // UPDATE been run by either call.
    Query stock(*connection);
    stock.addLine("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = 1");
    stock.open();
    ASSERT_TRUE(stock.next());
    EXPECT_EQ(stock.value(0).number, 3); // the update never ran
}

INSTANTIATE_TEST_SUITE_P(Backends, SerializerTest,
                         ::testing::ValuesIn(tallyra::testing::allBackends()),
                         [](const auto& info) {
                             // Names each instance after its backend instead of the default index,
                             // so a failure shows which one it came from.
                             return tallyra::testing::backendName(info.param);
                         });

} // namespace
