// AlterarPreco with the price the handheld's person saw (PRECO_ANTERIOR): a price moved since
// is refused with the price held, and nothing changes; without the field, the bytes of old.
#include "tests/server/app/ServiceFixture.h"

#include <string>

namespace tallyra::testing {
namespace {

constexpr const char* kOkReply = "{\"PARAMS\":[null], \"RESULT\":[{\"MESSAGE\":\"OK\",  "
                                 "\"RESULT\":\"OK\"}]}";

using PrecoAnteriorTest = ServiceFixture;

TEST_P(PrecoAnteriorTest, APriceSeenAsStoredIsChangedInEitherDecimalForm) {
    // Product 15 holds 12,50.
    for (const char* anterior : {"12,50", "12.5", "12,5", "12.50"}) {
        auto res = post("/AlterarPreco",
                        std::string("CODIGO=000015&PRECOVENDA=13&PRECO_ANTERIOR=") + anterior);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200) << anterior << " -> " << res->body;
        EXPECT_EQ(res->body, kOkReply);
        EXPECT_DOUBLE_EQ(priceOf(15), 13);
        ASSERT_EQ(post("/AlterarPreco", "CODIGO=000015&PRECOVENDA=12,5")->status, 200);
    }
}

TEST_P(PrecoAnteriorTest, APriceMovedSinceIsRefusedWithThePriceHeldAndNothingChanges) {
    const size_t journalBefore = journalRows().size();
    struct Case {
        const char* codigo;
        const char* storedSql; // the back office's price
        const char* body;      // the reply
    } cases[] = {
        {"000015", "13.50",
         "{\"MENSAGEM\": \"O preço foi alterado para 13,50.\", \"PRECOVENDA\": 13.5}"},
        {"000015", "1234.5",
         "{\"MENSAGEM\": \"O preço foi alterado para 1.234,50.\", \"PRECOVENDA\": 1234.5}"},
        {"000016", "0", "{\"MENSAGEM\": \"O preço foi alterado para 0,00.\", \"PRECOVENDA\": 0}"},
    };
    int n = 0;
    for (const Case& c : cases) {
        db->exec({std::string("UPDATE PRODUTO SET PR_VENDA = ") + c.storedSql +
                  " WHERE CODIGO = " + c.codigo});
        const double stored = priceOf(std::stoi(c.codigo));
        const std::string id = "7a1c2a3e-9b7d-4c1e-8f00-12345678900" + std::to_string(n++);
        auto res =
            post("/AlterarPreco", std::string("CODIGO=") + c.codigo +
                                      "&PRECOVENDA=14&PRECO_ANTERIOR=12,50&ID_OPERACAO=" + id);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 409);
        EXPECT_EQ(res->body, c.body);
        EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");
        EXPECT_DOUBLE_EQ(priceOf(std::stoi(c.codigo)), stored);
    }
    EXPECT_EQ(journalRows().size(), journalBefore);
}

TEST_P(PrecoAnteriorTest, ARepeatedIdIsAnsweredAsDoneAndAPriceAlreadyWantedIsNoConflict) {
    const std::string id = "8b1c2a3e-9b7d-4c1e-8f00-123456789abc";
    const std::string body = "CODIGO=000015&PRECOVENDA=14&PRECO_ANTERIOR=12,5&ID_OPERACAO=" + id;
    ASSERT_EQ(post("/AlterarPreco", body)->status, 200);
    // The reply was lost and the handheld sends again: the stored price is now 14, but the
    // id says this change is the one that set it.
    auto again = post("/AlterarPreco", body);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200) << again->body;
    EXPECT_DOUBLE_EQ(priceOf(15), 14);
    EXPECT_EQ(journalRows().size(), 1u);

    // Another handheld set the very price this one wants: nothing to tell the person.
    auto same = post("/AlterarPreco", "CODIGO=000015&PRECOVENDA=14&PRECO_ANTERIOR=12,5");
    ASSERT_TRUE(same);
    EXPECT_EQ(same->status, 200);
}

TEST_P(PrecoAnteriorTest, WithoutTheFieldThePriceIsSetAsAlwaysAndNoProductIsRefused) {
    db->exec({"UPDATE PRODUTO SET PR_VENDA = 99 WHERE CODIGO = 15"});
    for (const char* body :
         {"CODIGO=000015&PRECOVENDA=13,9", "CODIGO=000015&PRECOVENDA=13,9&PRECO_ANTERIOR="}) {
        auto res = post("/AlterarPreco", body);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200) << body;
        EXPECT_EQ(res->body, kOkReply);
        EXPECT_DOUBLE_EQ(priceOf(15), 13.9);
    }
    auto unknown = post("/AlterarPreco", "CODIGO=999999&PRECOVENDA=1&PRECO_ANTERIOR=5");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
    EXPECT_EQ(unknown->body, "Produto 999999 não encontrado.");

    auto bad = post("/AlterarPreco", "CODIGO=000015&PRECOVENDA=1&PRECO_ANTERIOR=doze");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
    EXPECT_EQ(bad->body, "PRECO_ANTERIOR inválido: doze");
    EXPECT_DOUBLE_EQ(priceOf(15), 13.9);
}

INSTANTIATE_TEST_SUITE_P(Backends, PrecoAnteriorTest, ::testing::ValuesIn(allServiceCases()),
                         serviceCaseName);

} // namespace
} // namespace tallyra::testing
