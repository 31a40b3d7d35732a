// The shop's operations on their own, without HTTP: typed requests in, rows as values out,
// refusals as errors of their own kind.

#include "server/core/OperationError.h"
#include "server/db/Connection.h"
#include "server/db/Query.h"
#include "server/products/Tdm.h"
#include "server/session/DatabaseSession.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tallyra::testing {
namespace {

using tallyra::core::ErrorKind;
using tallyra::core::OperationError;

class OperationsTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        TALLYRA_REQUIRE_BACKEND(GetParam());
        m_db = std::make_unique<TestDatabase>(
            GetParam(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
        createProductSchema(*m_db);
        m_db->exec({"INSERT INTO PRODUTO (CODIGO, DESCRICAO, PR_VENDA, PR_CUSTO, QTD_ATUAL) "
                    "VALUES (15, 'CAFE 500G', 12.50, 8, 10)"});
        m_session = std::make_unique<tallyra::events::DatabaseSession>();
        m_session->run([&](tallyra::db::Connection& c) { c.params() = m_db->params(); });
        m_dm = std::make_unique<tallyra::events::Tdm>(*m_session);
    }

    void TearDown() override {
        m_dm.reset();
        m_session.reset();
        m_db.reset();
    }

    double column(const char* name) const {
        tallyra::db::Connection connection(m_db->params());
        tallyra::db::Query q(connection);
        q.addLine(std::string("SELECT ") + name + " FROM PRODUTO WHERE CODIGO = 15");
        q.open();
        EXPECT_TRUE(q.next());
        return q.value(0).number;
    }

    static tallyra::events::Movement movement(const char* code, double quantity, const char* kind) {
        tallyra::events::Movement m;
        m.code = code;
        m.quantity = quantity;
        m.quantityAsSent = std::to_string(quantity);
        m.kind = kind;
        m.origin = {"ana", "10.0.0.7"};
        return m;
    }

    static tallyra::events::PriceChange price(const char* code, double value,
                                              std::optional<double> seen) {
        tallyra::events::PriceChange p;
        p.code = code;
        p.price = value;
        p.priceAsSent = std::to_string(value);
        p.seen = seen;
        p.origin = {"ana", "10.0.0.7"};
        return p;
    }

    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<tallyra::events::DatabaseSession> m_session;
    std::unique_ptr<tallyra::events::Tdm> m_dm;
};

TEST_P(OperationsTest, ABookingAnswersTheRowReadBackAsValues) {
    const tallyra::db::ResultRows rows = m_dm->AlterarQtde(movement("000015", 3, "ENTRADA"));
    ASSERT_EQ(rows.rows.size(), 1u);
    std::optional<double> stock;
    for (std::size_t i = 0; i < rows.columns.size(); ++i)
        if (rows.columns[i].name == "QTD_ATUAL")
            stock = rows.rows[0][i].number;
    ASSERT_TRUE(stock);
    EXPECT_DOUBLE_EQ(*stock, 13);
    EXPECT_DOUBLE_EQ(column("QTD_ATUAL"), 13);
}

// Each refusal is the operation's own kind and words, and leaves the product as it was.
TEST_P(OperationsTest, RefusalsAreErrorsOfTheirOwnKindAndChangeNothing) {
    struct Case {
        const char* what;
        std::function<void(tallyra::events::Tdm&)> run;
        ErrorKind kind;
        std::string text;
    } cases[] = {
        {"a booking of a product no one has",
         [](auto& dm) { dm.AlterarQtde(movement("000099", 1, "SAIDA")); }, ErrorKind::NotFound,
         "Produto 000099 não encontrado."},
        {"a movement in small letters",
         [](auto& dm) { dm.AlterarQtde(movement("000015", 1, "entrada")); }, ErrorKind::Failed,
         tallyra::events::kFailedBeforeUpdate},
        {"a quantity beyond the limit",
         [](auto& dm) { dm.AlterarQtde(movement("000015", 7891000100103, "ENTRADA")); },
         ErrorKind::InvalidInput, ""},
        {"a price for a product no one has",
         [](auto& dm) { dm.AlterarPreco(price("000099", 3, std::nullopt)); }, ErrorKind::NotFound,
         "Produto 000099 não encontrado."},
        {"a code that is not digits",
         [](auto& dm) { dm.AlterarPreco(price("1e3", 3, std::nullopt)); }, ErrorKind::Failed,
         "CODIGO inválido: 1e3 (somente dígitos)."},
        {"a price seen that moved since",
         [](auto& dm) { dm.AlterarPreco(price("000015", 14, 11)); }, ErrorKind::PriceChanged,
         "O preço foi alterado para 12,50."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.run(*m_dm);
            ADD_FAILURE() << "not refused";
        } catch (const OperationError& e) {
            EXPECT_EQ(e.kind(), c.kind) << e.what();
            if (!c.text.empty())
                EXPECT_EQ(e.what(), c.text);
            if (const auto* moved = dynamic_cast<const tallyra::core::PriceChangedError*>(&e))
                EXPECT_DOUBLE_EQ(moved->current(), 12.5);
        }
        EXPECT_DOUBLE_EQ(column("QTD_ATUAL"), 10);
        EXPECT_DOUBLE_EQ(column("PR_VENDA"), 12.5);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, OperationsTest, ::testing::ValuesIn(allBackends()),
                         [](const auto& info) { return std::string(backendName(info.param)); });

} // namespace
} // namespace tallyra::testing
