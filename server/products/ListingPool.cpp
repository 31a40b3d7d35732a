#include "server/products/ListingPool.h"

#include <cstdlib>
#include <exception>
#include <string>

namespace tallyra::events {

std::size_t ListingPool::defaultSize() {
    if (const char* text = std::getenv("TALLYRA_LISTING_ATTACHMENTS")) {
        const long size = std::strtol(text, nullptr, 10);
        if (size >= 1 && size <= 64)
            return static_cast<std::size_t>(size);
    }
    // Measured on two cores: three serve about as many listings a second as two, and a scan
    // no longer waits when two listings of seconds run at once.
    return 3;
}

ListingPool::ListingPool(std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        m_slots.push_back(std::make_unique<Slot>());
        m_free.push_back(m_slots.back().get());
    }
}

void ListingPool::configure(const tallyra::db::ConnectionParams& params) {
    std::lock_guard lock(m_mutex);
    m_params = params;
    ++m_generation;
    for (Slot* slot : m_free)
        slot->connection.close();
}

void ListingPool::setSchedulingHook(DatabaseQueue::SchedulingHook hook) {
    m_hook = std::move(hook);
}

ListingPool::Slot* ListingPool::acquire() {
    std::unique_lock lock(m_mutex);
    Slot* slot = nullptr;
    if (!m_free.empty() && m_waiters.empty()) {
        slot = m_free.back();
        m_free.pop_back();
    } else {
        Waiter waiter;
        m_waiters.push_back(&waiter);
        waiter.wake.wait(lock, [&] { return waiter.slot != nullptr; });
        slot = waiter.slot;
    }
    if (slot->generation != m_generation) {
        slot->connection.close();
        slot->connection.params() = m_params;
        slot->generation = m_generation;
    }
    return slot;
}

std::size_t ListingPool::waiting() const {
    std::lock_guard lock(m_mutex);
    return m_waiters.size();
}

void ListingPool::release(Slot* slot, bool failed) {
    std::lock_guard lock(m_mutex);
    // A listing that failed because its attachment was lost has had it dropped already; the
    // others are most likely lost too.
    if (failed && !slot->connection.isOpen())
        for (Slot* idle : m_free)
            idle->connection.close();
    if (!m_waiters.empty()) {
        Waiter* next = m_waiters.front();
        m_waiters.pop_front();
        next->slot = slot;
        next->wake.notify_one();
    } else {
        m_free.push_back(slot);
    }
}

ListingPool::Lease::Lease(ListingPool& pool)
    : m_pool(pool)
    , m_slot(pool.acquire())
    , m_uncaught(std::uncaught_exceptions()) {
    if (m_pool.m_hook.enter)
        m_pool.m_hook.enter();
}

ListingPool::Lease::~Lease() {
    if (m_pool.m_hook.leave)
        m_pool.m_hook.leave();
    m_pool.release(m_slot, std::uncaught_exceptions() > m_uncaught);
}

} // namespace tallyra::events
