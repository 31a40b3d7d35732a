#include "server/db/Query.h"
#include "server/db/Connection.h"
#include "server/db/DatabaseAdmin.h"
#include "server/db/DbError.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

using tallyra::db::ColumnKind;
using tallyra::db::Connection;
using tallyra::db::DbError;
using tallyra::db::Query;
using tallyra::testing::Backend;
using tallyra::testing::TestDatabase;

namespace {

class QueryTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        TALLYRA_REQUIRE_BACKEND(GetParam());
        db = std::make_unique<TestDatabase>(
            GetParam(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
        tallyra::testing::createProductSchema(*db);
        db->exec({"INSERT INTO PRODUTO (CODIGO, DESCRICAO, PR_VENDA, PR_CUSTO, QTD_ATUAL) "
                  "VALUES (15, 'CAFÉ PILÃO 500G', 12.50, NULL, 10)",
                  "INSERT INTO PRODUTO (CODIGO, DESCRICAO, PR_VENDA, PR_CUSTO, QTD_ATUAL) "
                  "VALUES (16, 'AÇÚCAR UNIÃO 1KG', 4.99, 3.10, -2)"});
        connection = std::make_unique<Connection>(db->params());
    }

    double stockOf(int code) {
        Connection other(db->params());
        Query q(other);
        q.addLine("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = :CODIGO");
        q.setInteger("CODIGO", code);
        q.open();
        EXPECT_TRUE(q.next());
        return q.value(0).number;
    }

    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<Connection> connection;
};

TEST_P(QueryTest, ZeroPaddedTextFindsIntegerCodeAndAliasIsColumnName) {
    Query q(*connection);
    q.addLine("SELECT CODIGO, DESCRICAO, coalesce(PR_VENDA,0) as PRECOVENDA,");
    q.addLine("coalesce(PR_CUSTO,0) as PRECOCUSTO FROM PRODUTO WHERE CODIGO = :CODIGO");
    q.setText("codigo", "000015");
    q.open();
    ASSERT_TRUE(q.next());
    ASSERT_EQ(q.columns().size(), 4u);
    EXPECT_EQ(q.columns()[2].name, "PRECOVENDA");
    EXPECT_EQ(q.columns()[2].kind, ColumnKind::Bcd);
    EXPECT_EQ(q.value("CODIGO").integer, 15);
    EXPECT_EQ(q.value("DESCRICAO").text, "CAFÉ PILÃO 500G");
    EXPECT_DOUBLE_EQ(q.value("PRECOVENDA").number, 12.5);
    EXPECT_FALSE(q.value("PRECOCUSTO").isNull);
    EXPECT_DOUBLE_EQ(q.value("PRECOCUSTO").number, 0);
    EXPECT_FALSE(q.next());
}

TEST_P(QueryTest, BindsEveryValueKindAndCommitsEachStatement) {
    Query q(*connection);
    q.addLine("UPDATE PRODUTO SET QTD_ATUAL = :QTD, PR_CUSTO = :CUSTO, DESCRICAO = :DESCRICAO");
    q.addLine("WHERE CODIGO = :CODIGO");
    q.setDouble("QTD", 7.25);
    q.setNull("CUSTO");
    q.setText("DESCRICAO", "FEIJÃO \"ESPECIAL\", 1KG");
    q.setInteger("CODIGO", 16);
    q.execute();
    // Committed at once: a second connection sees it.
    EXPECT_DOUBLE_EQ(stockOf(16), 7.25);

    Query check(*connection);
    check.addLine("SELECT DESCRICAO, PR_CUSTO FROM PRODUTO WHERE CODIGO = 16");
    check.open();
    ASSERT_TRUE(check.next());
    EXPECT_EQ(check.value(0).text, "FEIJÃO \"ESPECIAL\", 1KG");
    EXPECT_TRUE(check.value(1).isNull);
}

TEST_P(QueryTest, FailingStatementRaisesDatabaseTextAndConnectionStaysUsable) {
    Query q(*connection);
    q.addLine("SELECT * FROM TABELA_QUE_NAO_EXISTE");
    try {
        q.open();
        FAIL() << "no error";
    } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find("TABELA_QUE_NAO_EXISTE"), std::string::npos)
            << e.what();
        EXPECT_FALSE(e.connectionLost());
    }
    EXPECT_FALSE(q.isOpen());

    // A constraint violation during execute rolls back and leaves nothing half done.
    Query dup(*connection);
    dup.addLine("INSERT INTO PRODUTO (CODIGO, DESCRICAO) VALUES (15, 'DUPLICADO')");
    EXPECT_THROW(dup.execute(), DbError);

    Query ok(*connection);
    ok.addLine("SELECT COUNT(*) FROM PRODUTO");
    ok.open();
    ASSERT_TRUE(ok.next());
    EXPECT_EQ(ok.value(0).integer, 2);
}

TEST_P(QueryTest, OpenRefusesStatementsWithoutRowsAndDoesNotRunThem) {
    Query empty(*connection);
    EXPECT_THROW(empty.open(), DbError);

    Query update(*connection);
    update.addLine("UPDATE PRODUTO SET QTD_ATUAL = 999 WHERE CODIGO = 15");
    EXPECT_THROW(update.open(), DbError);
    EXPECT_DOUBLE_EQ(stockOf(15), 10);

    Query unbound(*connection);
    unbound.addLine("SELECT * FROM PRODUTO WHERE CODIGO = :CODIGO");
    EXPECT_THROW(unbound.open(), DbError);
}

// Whether the database lists the connection's other open transaction as read-only.
bool otherTransactionIsReadOnly(Connection& connection) {
    Query q(connection);
    q.addLine("SELECT MON$READ_ONLY FROM MON$TRANSACTIONS");
    q.addLine("WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION");
    q.addLine("AND MON$TRANSACTION_ID <> CURRENT_TRANSACTION");
    q.open();
    EXPECT_TRUE(q.next());
    return q.value(0).integer == 1;
}

TEST_P(QueryTest, ReadOnlyQueryReadsInAReadOnlyTransactionAndCannotWrite) {
    Query read(*connection);
    read.setReadOnly(true);
    read.addLine("SELECT DESCRICAO FROM PRODUTO WHERE CODIGO = 15");
    read.open();
    ASSERT_TRUE(read.next());
    EXPECT_EQ(read.value(0).text, "CAFÉ PILÃO 500G");
    EXPECT_TRUE(otherTransactionIsReadOnly(*connection));
    read.close();

    Query write(*connection);
    write.setReadOnly(true);
    write.addLine("UPDATE PRODUTO SET QTD_ATUAL = 999 WHERE CODIGO = 15");
    EXPECT_THROW(write.execute(), DbError);
    EXPECT_DOUBLE_EQ(stockOf(15), 10);

    // Queries are read-write unless asked otherwise.
    Query plain(*connection);
    plain.addLine("SELECT DESCRICAO FROM PRODUTO");
    plain.open();
    EXPECT_FALSE(otherTransactionIsReadOnly(*connection));
}

TEST_P(QueryTest, ForcedWritesAreTurnedOnAndOff) {
    auto forcedWrites = [&] {
        Connection fresh(db->params());
        Query q(fresh);
        q.addLine("SELECT MON$FORCED_WRITES FROM MON$DATABASE");
        q.open();
        EXPECT_TRUE(q.next());
        return q.value(0).integer;
    };
    for (const bool on : {true, false, true}) {
        tallyra::db::setForcedWrites(db->params(), on);
        EXPECT_EQ(forcedWrites(), on ? 1 : 0);
    }
}

TEST_P(QueryTest, ClosedConnectionReopensOnNextStatement) {
    {
        Query q(*connection);
        q.addLine("SELECT 1 FROM RDB$DATABASE");
        q.open();
        EXPECT_TRUE(connection->isOpen());
    }
    connection->close();
    EXPECT_FALSE(connection->isOpen());
    Query q(*connection);
    q.addLine("SELECT COUNT(*) FROM PRODUTO");
    q.open();
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).integer, 2);
}

TEST_P(QueryTest, ConnectionFailureRaisesAndRetriesLater) {
    tallyra::db::ConnectionParams wrong = db->params();
    wrong.set("Database", db->path() + ".nao-existe");
    Connection bad(wrong);
    Query q(bad);
    q.addLine("SELECT 1 FROM RDB$DATABASE");
    EXPECT_THROW(q.open(), DbError);
    EXPECT_FALSE(bad.isOpen());

    bad.params().set("Database", db->path());
    q.open();
    EXPECT_TRUE(q.next());
}

TEST_P(QueryTest, TextWithoutCharsetThatIsNotUtf8IsReadAsWin1252) {
    db->exec({"CREATE TABLE LEGADO (S VARCHAR(20) CHARACTER SET NONE, "
              "F CHAR(4) CHARACTER SET NONE)",
              "INSERT INTO LEGADO (S, F) VALUES (x'434146C9', 'A')"});
    Query q(*connection);
    q.addLine("SELECT S, F FROM LEGADO");
    q.open();
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).text, "CAFÉ");
    EXPECT_EQ(q.value(1).text, "A   "); // CHAR keeps its padding
}

TEST_P(QueryTest, UnknownColumnRaises) {
    Query q(*connection);
    q.addLine("SELECT CODIGO FROM PRODUTO");
    q.open();
    ASSERT_TRUE(q.next());
    EXPECT_THROW(q.value("NADA"), DbError);
}

INSTANTIATE_TEST_SUITE_P(Backends, QueryTest, ::testing::ValuesIn(tallyra::testing::allBackends()),
                         [](const auto& info) {
                             return tallyra::testing::backendName(info.param);
                         });

TEST(ConnectionTest, MissingOrForeignDriverIsRefused) {
    tallyra::db::ConnectionParams params;
    params.set("Database", "/tmp/x.fdb");
    Connection none(params);
    EXPECT_THROW(none.open(), DbError);
    params.set("DriverID", "SQLite");
    Connection other(params);
    EXPECT_THROW(other.open(), DbError);
}

} // namespace
