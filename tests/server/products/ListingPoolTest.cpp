// Listings run on attachments of their own, so that a long one holds neither the changes (on
// the session's one connection) nor the other listings.

#include "server/products/ListingPool.h"

#include "server/db/Connection.h"
#include "server/db/DbError.h"
#include "server/db/Query.h"
#include "server/session/DatabaseSession.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tallyra::testing {
namespace {

using tallyra::db::Connection;
using tallyra::db::Query;
using tallyra::events::ListingPool;
using namespace std::chrono_literals;

// The id of the attachment the statement runs on, by which the cases tell one connection from
// another. RDB$DATABASE holds exactly one row, so the result of next() is not looked at.
std::int64_t attachmentOf(Connection& connection) {
    Query qry(connection);
    qry.setReadOnly(true);
    qry.addLine("SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
    qry.open();
    qry.next();
    return qry.value(0).integer;
}

class ListingPoolTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        TALLYRA_REQUIRE_BACKEND(GetParam());
        m_db = std::make_unique<TestDatabase>(
            GetParam(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    // Outlives the pools and sessions of a case: those are locals of the test body, so they are
    // gone before the fixture drops the database.
    std::unique_ptr<TestDatabase> m_db;
};

TEST_P(ListingPoolTest, ALongListingHoldsNeitherChangesNorOtherListings) {
    ListingPool pool(2);
    pool.configure(m_db->params());
    tallyra::events::DatabaseSession session;
    session.run([&](Connection& c) { c.params() = m_db->params(); });

    // `holding` says the long listing is inside its callback, with an attachment taken; `release`
    // lets it end.
    std::promise<void> holding;
    std::promise<void> release;
    // Written on the long listing's thread before `holding` is set and read here after waiting for
    // it, so the promise orders the two and no lock is needed.
    std::int64_t longOne = 0;
    auto longListing = std::async(std::launch::async, [&] {
        pool.run([&](Connection& connection) {
            longOne = attachmentOf(connection);
            holding.set_value();
            release.get_future().wait(); // as a walk of seconds would
        });
    });
    // Without this wait the other listing and the change could be done before the long one had
    // begun, and the case would prove nothing.
    holding.get_future().wait();

    // Both answer while the long listing still holds its attachment: were either held behind
    // it, it would wait for the release below, which comes only after they answer.
    auto otherListing = std::async(std::launch::async, [&] {
        return pool.run([](Connection& connection) { return attachmentOf(connection); });
    });
    auto change = std::async(std::launch::async, [&] {
        return session.run([](Connection& connection) { return attachmentOf(connection); });
    });
    const bool answered = otherListing.wait_for(60s) == std::future_status::ready &&
                          change.wait_for(60s) == std::future_status::ready;
    // The release has to come before FAIL leaves the function: the future of std::async waits for
    // its task when destroyed, so a long listing still waiting would hang the test instead of
    // failing it.
    if (!answered) {
        release.set_value();
        longListing.get();
        FAIL() << "held behind the long listing";
    }
    const std::int64_t other = otherListing.get();
    const std::int64_t changes = change.get();
    // Three different ids: two attachments of the pool and the session's own. These are EXPECT and
    // not ASSERT, because a return here would skip the release below and hang in the same way.
    EXPECT_NE(other, longOne);
    EXPECT_NE(changes, longOne);
    EXPECT_NE(changes, other);
    release.set_value();
    longListing.get();
}

// With a single attachment, held by the first listing, the four that follow must all queue, and
// the numbers they write down show the order in which they were served.
TEST_P(ListingPoolTest, ListingsWaitInTheOrderTheyCameWhenEveryAttachmentIsBusy) {
    ListingPool pool(1);
    pool.configure(m_db->params());
    std::promise<void> holding;
    std::promise<void> release;
    auto first = std::async(std::launch::async, [&] {
        pool.run([&](Connection&) {
            holding.set_value();
            release.get_future().wait();
        });
    });
    holding.get_future().wait();
    std::mutex orderLock;
    std::vector<int> order;
    std::vector<std::future<void>> waiting;
    for (int i = 0; i < 4; ++i) {
        // `i` is captured by copy, since the loop goes on counting while the task is still queued.
        waiting.push_back(std::async(std::launch::async, [&, i] {
            pool.run([&](Connection& connection) {
                attachmentOf(connection);
                // One attachment should already run the callbacks one at a time; the lock keeps
                // the vector sound even when the pool fails to do so.
                std::lock_guard lock(orderLock);
                order.push_back(i);
            });
        }));
        // Each one queued before the next comes; the limit only ends a wait that failed.
        const auto until = std::chrono::steady_clock::now() + 60s;
        // Threads may start in any order, so the loop holds the next one back until this one is
        // counted. The running listing is not part of waiting(): the count is 1 after the first
        // queued listing and 4 after the last.
        while (pool.waiting() < static_cast<std::size_t>(i + 1) &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
        EXPECT_EQ(pool.waiting(), static_cast<std::size_t>(i + 1));
    }
    release.set_value();
    first.get();
    // get() passes on whatever a listing threw, and once the last has returned nobody writes to
    // `order`, so it is read without the lock.
    for (auto& w : waiting)
        w.get();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

TEST_P(ListingPoolTest, ALostAttachmentFailsOneListingAndTheNextAttachesAgain) {
    ListingPool pool(2);
    pool.configure(m_db->params());
    // Both attachments opened.
    std::promise<void> bothOpen;
    auto held = std::async(std::launch::async, [&] {
        pool.run([&](Connection& connection) {
            attachmentOf(connection);
            bothOpen.get_future().wait();
        });
    });
    pool.run([](Connection& connection) { attachmentOf(connection); });
    bothOpen.set_value();
    held.get();
    {
        // Another attachment cuts the pool's, as a database server restart would.
        Connection admin(m_db->params());
        // Deleting a row of MON$ATTACHMENTS makes Firebird close that attachment. The condition
        // spares the one running the statement, which would otherwise cut itself.
        Query kill(admin);
        kill.addLine("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
        kill.execute();
    }
    // The pool learns of the loss only when a statement fails, so this listing pays for it, and
    // its DbError comes out through run().
    EXPECT_THROW(pool.run([](Connection& connection) { return attachmentOf(connection); }),
                 tallyra::db::DbError);
    // More runs than the pool has attachments: if a second cut one were still kept, a run that got
    // it would throw here.
    for (int i = 0; i < 4; ++i)
        EXPECT_NO_THROW(pool.run([](Connection& connection) { return attachmentOf(connection); }))
            << i;
}

TEST_P(ListingPoolTest, AnotherDatabaseIsUsedFromTheNextListingOn) {
    ListingPool pool(2);
    pool.configure(m_db->params());
    // Asks the server which database the attachment is on, so the answer shows where the listing
    // really ran and not what the pool was told.
    auto nameOf = [&] {
        return pool.run([](Connection& connection) {
            Query qry(connection);
            qry.setReadOnly(true);
            qry.addLine("SELECT MON$DATABASE_NAME FROM MON$DATABASE");
            qry.open();
            qry.next();
            return qry.value(0).text;
        });
    };
    const std::string first = nameOf();
    // Declared after the pool and so destroyed before it, which is why the pool has to be pointed
    // elsewhere before the end of the case. The suffix keeps its name apart from the fixture's
    // database.
    TestDatabase other(GetParam(), "AnotherDatabaseIsUsedFromTheNextListingOn_other");
    pool.configure(other.params());
    EXPECT_NE(nameOf(), first);
    pool.configure(m_db->params()); // lets the other go before it is dropped
    EXPECT_EQ(nameOf(), first);
}

INSTANTIATE_TEST_SUITE_P(Backends, ListingPoolTest, ::testing::ValuesIn(allBackends()),
                         [](const auto& info) { return backendName(info.param); });

} // namespace
} // namespace tallyra::testing
