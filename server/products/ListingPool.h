#pragma once

#include "server/db/Connection.h"
#include "server/db/ConnectionParams.h"
#include "server/session/DatabaseQueue.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

namespace tallyra::events {

// Attachments of their own for listings, so that a long listing never holds the connection
// that changes (bookings, prices, count entries) go through. A listing only reads: each runs in
// a read-only transaction of its own, on whichever attachment is free, and sees what others
// have committed, as on the shared connection. When all are busy, listings wait in the order
// they came. Two processor cores gain nothing from more listings at once than they can run;
// the size is a setting (TALLYRA_LISTING_ATTACHMENTS).
class ListingPool final {
public:
    explicit ListingPool(std::size_t size = defaultSize());
    ListingPool(const ListingPool&) = delete;
    ListingPool& operator=(const ListingPool&) = delete;

    // The database the attachments open; those open are closed (idle ones at once, busy ones
    // when their listing ends) and open again with these on their next use.
    void configure(const tallyra::db::ConnectionParams& params);
    // See DatabaseQueue::SchedulingHook: around every listing, on its own thread.
    void setSchedulingHook(DatabaseQueue::SchedulingHook hook);

    // Runs `work(connection)` on a free attachment of the pool, on the calling thread; answers
    // its result or raises what it raised. An attachment found lost fails its listing and is
    // opened again by the next; the idle ones are let go too (a restarted database server
    // has lost them all).
    template <class F> auto run(F&& work) -> std::invoke_result_t<F&, tallyra::db::Connection&> {
        Lease lease(*this);
        return work(lease.connection());
    }

    std::size_t size() const { return m_slots.size(); }
    // How many listings are waiting for a free attachment now.
    std::size_t waiting() const;
    static std::size_t defaultSize();

private:
    struct Slot {
        tallyra::db::Connection connection;
        std::uint64_t generation = 0; // of the parameters it was opened with
    };
    struct Waiter {
        std::condition_variable wake;
        Slot* slot = nullptr;
    };
    class Lease final {
    public:
        explicit Lease(ListingPool& pool);
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        tallyra::db::Connection& connection() { return m_slot->connection; }

    private:
        ListingPool& m_pool;
        Slot* m_slot;
        int m_uncaught;
    };

    Slot* acquire();
    void release(Slot* slot, bool failed);

    std::vector<std::unique_ptr<Slot>> m_slots;
    DatabaseQueue::SchedulingHook m_hook;
    mutable std::mutex m_mutex;
    tallyra::db::ConnectionParams m_params;
    std::uint64_t m_generation = 0;
    std::vector<Slot*> m_free;
    std::deque<Waiter*> m_waiters; // they live on their threads' stacks
};

} // namespace tallyra::events
