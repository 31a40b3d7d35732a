// The listing statement is shaped for Firebird's indexes; these cases hold it to the rows the
// plain statement (left join, primary-key condition) gives for the same request, on a
// generated catalogue with the awkward rows shops have.

#include "server/products/ListingStatement.h"
#include "bench/support/PlainListingStatement.h"
#include "server/api/DWEvents.h"
#include "server/db/Connection.h"
#include "server/db/Query.h"
#include "server/json/RowsJson.h"
#include "server/products/Tdm.h"
#include "server/search/DescriptionMatch.h"
#include "server/service/ParamSet.h"
#include "server/session/DatabaseSession.h"
#include "tests/server/products/ListingComparison.h"
#include "tests/support/TestDatabase.h"
#include "tools/DemoDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace tallyra::testing {
namespace {

using tallyra::db::Query;
using tallyra::service::ParamSet;

struct Request {
    std::string termo;
    std::string modo;
    std::string pagina;
};

std::string describe(const Request& r) {
    return "termo_busca='" + r.termo + "' camerabarras='" + r.modo + "' pagina='" + r.pagina + "'";
}

class ListingStatementTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        TALLYRA_REQUIRE_BACKEND(GetParam());
        m_db = std::make_unique<TestDatabase>(
            GetParam(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
        createProductSchema(*m_db);
        {
            tallyra::db::Connection connection(m_db->params());
            tallyra::demo::populate(connection, 400, 7);
        }
        m_db->exec(awkwardProducts());
        m_session = std::make_unique<tallyra::events::DatabaseSession>();
        m_session->run([&](tallyra::db::Connection& c) { c.params() = m_db->params(); });
        m_dm = std::make_unique<tallyra::events::Tdm>(*m_session);
        m_events = std::make_unique<tallyra::api::DWEvents>(*m_dm);
        m_reference = std::make_unique<tallyra::db::Connection>(m_db->params());
    }

    void TearDown() override {
        m_reference.reset();
        m_events.reset();
        m_dm.reset();
        m_session.reset();
        m_db.reset();
    }

    // The handler's reply, run as the service runs it.
    std::string handlerReply(const Request& r) const {
        const ParamSet params = paramsOf(r);
        std::string result;
        m_events->DWEventsEventslistarProdutoReplyEvent(params, result);
        return result;
    }

    std::string referenceReply(const Request& r) const {
        const ParamSet params = paramsOf(r);
        Query qry(*m_reference);
        tallyra::bench::buildPlainListingStatement(qry, params);
        qry.open();
        return tallyra::json::serializeQuery(qry);
    }

    static ParamSet paramsOf(const Request& r) { return listingParams(r.termo, r.modo, r.pagina); }

    // Walks every page of a search with both statements until both come back empty, comparing
    // each page and then the whole listing; returns the number of rows listed.
    std::size_t expectSameListing(const std::string& termo, const std::string& modo) const {
        std::string reference = "[";
        std::string actual = "[";
        for (int page = 1;; ++page) {
            const Request r{termo, modo, std::to_string(page)};
            const std::string want = referenceReply(r);
            const std::string got = handlerReply(r);
            expectSameRows(want, got, true, describe(r));
            if (want == "[]" || got == "[]") {
                EXPECT_EQ(got, want) << describe(r);
                break;
            }
            reference += (reference.size() > 1 ? ", " : "") + want.substr(1, want.size() - 2);
            actual += (actual.size() > 1 ? ", " : "") + got.substr(1, got.size() - 2);
        }
        expectSameRows(reference + "]", actual + "]", false,
                       "whole listing of termo_busca='" + termo + "' camerabarras='" + modo + "'");
        return rowsOf(reference + "]").size();
    }

    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<tallyra::db::Connection> m_reference;
    std::unique_ptr<tallyra::events::DatabaseSession> m_session;
    std::unique_ptr<tallyra::events::Tdm> m_dm;
    std::unique_ptr<tallyra::api::DWEvents> m_events;
};

TEST_P(ListingStatementTest, EverySearchListsTheSameRowsPageByPage) {
    struct Case {
        std::string termo;
        std::string modo;
        std::size_t minRows; // the case finds what it was written for; 0: nothing at all
    } cases[] = {
        {"", "", 400},
        {"", "NUMEROS", 400},             // no term: no filter whatever the mode
        {"LEITE", "ALFA", 14},            // includes the thirteen tied products
        {"A_B", "ALFA", 13},              // "_" matches any character
        {"50%", "ALFA", 1},               // "%" matches anything
        {"%", "ALFA", 400},               // every product, empty description included
        {"_", "", 400},                   // every non-empty description
        {"leite", "ALFA", 1},             // LIKE is case-sensitive
        {"FEIJÃO", "ALFA", 12},           // twelve barcodes of one product, more than a page
        {"'OFÍCIO'", "ALFA", 1},          // quotes are data, not SQL
        {"INEXISTENTE", "ALFA", 0},       // no match: a walk to the end
        {"7899999000002", "NUMEROS", 12}, // shared by twelve tied products: two pages
        {"7899999000001", "NUMEROS", 4},  // shared, hidden codes excluded
        {"7899999000003", "NUMEROS", 2},  // entered twice: listed twice
        {"7899999102003", "NUMEROS", 1},  // one of many barcodes of one product
        {"7899999100552", "NUMEROS", 1},  // second barcode of a product with two
        {"7899999000004", "NUMEROS", 0},  // barcode of a missing product
        {"7899999000005", "NUMEROS", 0},  // only hidden products carry it
        {"0000000000000", "NUMEROS", 1},  // all zeros is still text
        {"789999900000", "NUMEROS", 0},   // a prefix: equality, not LIKE
        {"%", "NUMEROS", 0},              // no wildcard in barcode mode
        {"7899999000002", "numeros", 0},  // lower-case mode word: a description search
        {"7891234567895", "NUMEROS", 0},  // a barcode nobody has
    };
    for (const auto& c : cases) {
        const std::size_t rows = expectSameListing(c.termo, c.modo);
        EXPECT_GE(rows, c.minRows) << c.termo << " / " << c.modo;
        if (c.minRows == 0) {
            EXPECT_EQ(rows, 0u) << c.termo << " / " << c.modo;
        }
    }
}

TEST_P(ListingStatementTest, PageArgumentsGiveTheSameRows) {
    const Request base{"", "ALFA", ""};
    for (const char* pagina : {"", "0", "-1", "-2147483648", "1", "2", "+3", "7", "41", "42", "43",
                               "44", "1000", "2147483647"}) {
        for (const std::string& termo : {std::string(), std::string("A"), std::string("LEITE")}) {
            const Request r{termo, base.modo, pagina};
            expectSameRows(referenceReply(r), handlerReply(r), true, describe(r));
        }
    }
}

// A listing only reads: its transaction is read-only, so it ends without a write to the
// database (which, with forced writes, would wait for the disk on every listing).
TEST_P(ListingStatementTest, EverySearchRunsInAReadOnlyTransaction) {
    for (const Request& r : {Request{"", "ALFA", "1"}, Request{"LEITE", "ALFA", "2"},
                             Request{"7890000000017", "NUMEROS", "1"}}) {
        Query listing(*m_reference);
        tallyra::events::buildListingStatement(listing, tallyra::api::listingRequest(paramsOf(r)),
                                               tallyra::search::DescriptionMatch{});
        listing.open();
        Query transactions(*m_reference);
        transactions.addLine("SELECT MON$READ_ONLY FROM MON$TRANSACTIONS");
        transactions.addLine("WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION");
        transactions.addLine("AND MON$TRANSACTION_ID <> CURRENT_TRANSACTION");
        transactions.open();
        ASSERT_TRUE(transactions.next()) << describe(r);
        EXPECT_EQ(transactions.value(0).integer, 1) << describe(r);
        EXPECT_FALSE(transactions.next()) << describe(r);
    }
}

TEST_P(ListingStatementTest, PageThatIsNotANumberFailsAsBefore) {
    for (const char* pagina : {"abc", "1.5", "99999999999"}) {
        const Request r{"LEITE", "ALFA", pagina};
        std::string want, got;
        try {
            referenceReply(r);
        } catch (const std::exception& e) {
            want = e.what();
        }
        try {
            handlerReply(r);
        } catch (const std::exception& e) {
            got = e.what();
        }
        EXPECT_FALSE(want.empty()) << pagina;
        EXPECT_EQ(got, want) << pagina;
    }
}

// Terms cut from the catalogue's own descriptions and barcodes, mixed with noise, in every
// mode and on pages up to past the end.
TEST_P(ListingStatementTest, RandomRequestsGiveTheSameRows) {
    std::vector<std::string> descriptions, barcodes;
    {
        Query qry(*m_reference);
        qry.addLine("SELECT DESCRICAO FROM PRODUTO");
        qry.open();
        while (qry.next())
            descriptions.push_back(qry.value(0).text);
        qry.clearSql();
        qry.addLine("SELECT CODBARRA FROM CODEAN");
        qry.open();
        while (qry.next())
            barcodes.push_back(qry.value(0).text);
    }
    ASSERT_FALSE(descriptions.empty());
    ASSERT_FALSE(barcodes.empty());

    std::mt19937 dice(20261216);
    auto below = [&](std::size_t n) {
        return static_cast<std::size_t>(dice() % n);
    };
    // A piece of a description cut at character boundaries, so the term is valid UTF-8.
    auto pieceOf = [&](const std::string& text) -> std::string {
        std::vector<std::size_t> starts;
        for (std::size_t i = 0; i < text.size(); ++i)
            if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
                starts.push_back(i);
        starts.push_back(text.size());
        if (starts.size() < 2)
            return "X";
        const std::size_t from = below(starts.size() - 1);
        const std::size_t to =
            std::min(starts.size() - 1, from + 1 + below(std::min<std::size_t>(8, starts.size())));
        return text.substr(starts[from], starts[to] - starts[from]);
    };
    const char* modes[] = {"NUMEROS", "ALFA", "numeros", ""};
    const char* noise[] = {"%", "_", "%_%", "ZZZ", "9", "É", "A%B", "78999990000"};

    for (int i = 0; i < 250; ++i) {
        Request r;
        r.modo = modes[below(4)];
        switch (below(4)) {
        case 0:
            r.termo = barcodes[below(barcodes.size())];
            break;
        case 1:
            r.termo = noise[below(std::size(noise))];
            break;
        default:
            r.termo = pieceOf(descriptions[below(descriptions.size())]);
            break;
        }
        switch (below(5)) {
        case 0:
            r.pagina = below(2) ? "" : "0";
            break;
        case 1:
            r.pagina = std::to_string(1 + below(3));
            break;
        case 2:
            r.pagina = std::to_string(40 + below(8)); // around and past the last page
            break;
        default:
            r.pagina = std::to_string(1 + below(12));
            break;
        }
        expectSameRows(referenceReply(r), handlerReply(r), true, describe(r));
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, ListingStatementTest, ::testing::ValuesIn(allBackends()),
                         [](const auto& info) { return backendName(info.param); });

} // namespace
} // namespace tallyra::testing
