/*
 * Builds an in-memory copy of the products for description searches and keeps it in step with the
 * database from one background thread. That thread builds when no copy is published, otherwise
 * waits and reads what changed, and withdraws a copy that must be rebuilt. Searches take the
 * current copy as a shared pointer. The mutex guards that pointer, the flags and the refresh
 * counters; the marks saying where the next look begins belong to the thread alone.
 */
#include "server/search/SearchCopy.h"

#include "server/db/Connection.h"
#include "server/search/CopyReader.h"
#include "server/search/DescriptionCopy.h"
#include "server/text/Numbers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tallyra::search {

namespace {

// A plain integer fits the atomic m_lastListing; run() turns it back into a steady clock time
// point.
std::int64_t now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string megabytes(std::size_t bytes) {
    return tallyra::text::formatDecimal(static_cast<double>(bytes) / (1024.0 * 1024.0), 1) + " MB";
}

} // namespace

SearchCopy::SearchCopy(std::function<void(const std::string&)> log)
    : SearchCopy(std::move(log), Timing{}) {}

SearchCopy::SearchCopy(std::function<void(const std::string&)> log, Timing timing)
    : m_log(std::move(log))
    , m_timing(timing) {}

SearchCopy::~SearchCopy() {
    stop();
}

bool SearchCopy::switchedOff() {
    const char* value = std::getenv("TALLYRA_SEARCH_COPY");
    return value && std::strcmp(value, "off") == 0;
}

void SearchCopy::start(const tallyra::db::ConnectionParams& params) {
    // The old thread must be joined first: assigning to a std::thread that is still joinable ends
    // the program.
    stop();
    if (switchedOff())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = false;
        m_running = true;
        m_impossible = false;
        m_caughtUp.reset();
        m_problem.clear();
    }
    m_thread = std::thread(&SearchCopy::run, this, params);
}

void SearchCopy::stop() {
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex, so that a waiter cannot miss it between testing its condition and
        // going to sleep.
        m_stopping = true;
        m_changed.notify_all();
    }
    // Joined without the lock, which the thread needs to see the flag. Only then is the copy
    // dropped, or a build just finishing could publish another after it.
    if (m_thread.joinable())
        m_thread.join();
    publish(nullptr);
    std::lock_guard lock(m_mutex);
    m_running = false;
}

SearchCopy::State SearchCopy::state() const {
    State state;
    if (switchedOff()) {
        state.phase = State::Phase::SwitchedOff;
        return state;
    }
    std::shared_ptr<DescriptionCopy> copy;
    {
        std::lock_guard lock(m_mutex);
        // The order matters: an impossible copy leaves m_running set and m_copy empty, so it must
        // be tested before Building is assumed.
        state.phase = !m_running     ? State::Phase::Stopped
                      : m_impossible ? State::Phase::Impossible
                      : m_copy       ? State::Phase::Ready
                                     : State::Phase::Building;
        state.caughtUp = m_caughtUp;
        state.problem = m_problem;
        copy = m_copy;
    }
    // The copy's own lock, not the keeper's: a look for changes writing into it is not waited
    // for with the keeper's lock held.
    if (copy) {
        state.products = copy->size();
        state.apart = copy->unrankedCount();
        state.bytes = copy->bytes();
    }
    return state;
}

std::shared_ptr<DescriptionCopy> SearchCopy::ready() const {
    std::lock_guard lock(m_mutex);
    return m_copy;
}

void SearchCopy::noteListing() {
    // Relaxed is enough, as no other data depends on this time. The thread is not woken; it reads
    // the value when it next wakes.
    m_lastListing.store(now(), std::memory_order_relaxed);
}

void SearchCopy::addProductsAbove(tallyra::db::Connection& connection, DescriptionCopy& copy) {
    for (const ProductText& product : readProductsAbove(connection, copy.highestCode()))
        copy.update(product.code, product.description);
}

bool SearchCopy::waitUntilReady(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_copy != nullptr; });
}

void SearchCopy::refreshNow() {
    if (!m_thread.joinable())
        return;
    std::unique_lock lock(m_mutex);
    // Each call takes a number and waits for a look begun after it. A failed look counts too, so
    // returning does not prove the copy is up to date.
    const std::uint64_t asked = ++m_refreshAsked;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_refreshDone >= asked || m_stopping; });
}

void SearchCopy::publish(std::shared_ptr<DescriptionCopy> copy) {
    std::lock_guard lock(m_mutex);
    m_copy = std::move(copy);
    m_changed.notify_all();
}

void SearchCopy::say(const std::string& line) const {
    // An empty std::function would throw when called. Callers do not hold m_mutex here, so the log
    // may ask for state().
    if (m_log)
        m_log(line);
}

void SearchCopy::run(tallyra::db::ConnectionParams params) {
    tallyra::db::Connection connection(std::move(params));
    std::string lastProblem;
    auto lastLook = std::chrono::steady_clock::now();
    for (;;) {
        std::unique_lock lock(m_mutex);
        if (m_stopping)
            break;
        // Noted before the look starts: if request 3 arrives while the look for request 2 runs,
        // m_refreshDone becomes 2 and request 3 gets a look of its own.
        std::uint64_t asked = m_refreshAsked;
        if (m_copy) {
            // Waits for the next look for changes: after a quiet moment, and at the latest
            // when `latest` has passed since the last one.
            for (;;) {
                if (m_stopping)
                    return;
                asked = m_refreshAsked;
                if (asked > m_refreshDone)
                    break;
                const auto at = std::chrono::steady_clock::now();
                const auto lastListing = std::chrono::steady_clock::time_point(
                    std::chrono::nanoseconds(m_lastListing.load(std::memory_order_relaxed)));
                if (at - lastLook >= m_timing.latest ||
                    (at - lastLook >= m_timing.earliest && at - lastListing >= m_timing.quiet))
                    break;
                // With the default timing, a look at 0 ms and a listing at 1900 ms give min(6000,
                // max(2000, 2200)), a wake at 2200 ms. Another listing may have come by then, so
                // the loop tests again.
                const auto wake =
                    std::min(lastLook + m_timing.latest,
                             std::max(lastLook + m_timing.earliest, lastListing + m_timing.quiet));
                m_changed.wait_until(lock, wake);
            }
        }
        lock.unlock();
        // The next look is timed from the start of this one, so that a change made just after
        // a look began is found at most `latest` plus one look later.
        const bool building = !ready();
        const auto started = std::chrono::steady_clock::now();
        try {
            if (building)
                build(connection);
            else
                refresh(connection);
            lastProblem.clear();
        } catch (const CopyNotPossible& e) {
            say(std::string("Busca por descrição sem cópia em memória: ") + e.what() + ".");
            std::lock_guard done(m_mutex);
            // No retry follows: the thread ends, and m_running stays set so that state() can
            // report Impossible.
            m_impossible = true;
            m_problem = e.what();
            m_refreshDone = asked;
            m_changed.notify_all();
            return;
        } catch (const std::exception& e) {
            // The attachment is let go and made again; meanwhile searches go without the copy
            // when it is not built yet, or with it as it stands.
            connection.close();
            if (e.what() != lastProblem)
                say(std::string("Cópia de busca: ") + e.what() + " (nova tentativa em 5 s).");
            lastProblem = e.what();
            std::unique_lock wait(m_mutex);
            m_problem = e.what();
            m_refreshDone = asked;
            m_changed.notify_all();
            // Only stopping cuts this pause short; a refreshNow() made meanwhile waits for the
            // next try.
            m_changed.wait_for(wait, std::chrono::seconds(5), [&] { return m_stopping; });
            continue;
        }
        // After a build the time counts from its end: counted from the start, a build of 40 s
        // would already be past `latest` and bring a look at once.
        lastLook = building ? std::chrono::steady_clock::now() : started;
        std::lock_guard done(m_mutex);
        // A build stopped half-way, or a database found to be another one, has not caught up.
        if (m_copy)
            m_caughtUp = std::chrono::system_clock::now();
        m_problem.clear();
        m_refreshDone = asked;
        m_changed.notify_all();
    }
}

void SearchCopy::build(tallyra::db::Connection& connection) {
    const auto started = std::chrono::steady_clock::now();
    // Read before the products: whatever is written while they are read has a record version
    // from here on, and the first look for changes finds it.
    const DatabaseIdentity identity = readIdentity(connection);
    const DescriptionMatch match = DescriptionMatch::read(connection);
    auto copy = std::make_shared<DescriptionCopy>(match.folding(), match);
    readAllProducts(connection, *copy, [this] {
        std::lock_guard lock(m_mutex);
        return !m_stopping;
    });
    {
        std::lock_guard lock(m_mutex);
        // The callback above may have cut the reading short, and half a copy would miss products.
        if (m_stopping)
            return;
    }
    m_since = identity.oldestActive;
    m_created = identity.created;
    m_nextTransaction = identity.nextTransaction;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    say("Cópia de busca pronta: " + std::to_string(copy->size()) + " produtos, " +
        megabytes(copy->bytes()) + ", em " + tallyra::text::formatDecimal(seconds, 1) + " s.");
    publish(std::move(copy));
}

void SearchCopy::refresh(tallyra::db::Connection& connection) {
    const DatabaseIdentity identity = readIdentity(connection);
    if (identity.created != m_created || identity.nextTransaction < m_nextTransaction) {
        say("O banco de dados não é mais o mesmo (restaurado de uma cópia de segurança?): a "
            "cópia de busca é refeita.");
        publish(nullptr);
        return;
    }
    const auto copy = ready();
    if (!copy)
        return;
    // m_since moves on only after the update, so if the reading throws, the next look covers the
    // same span again.
    copy->update(readProductsWrittenSince(connection, m_since));
    m_since = identity.oldestActive;
    m_nextTransaction = identity.nextTransaction;
    // At 20000 products the floor of 1000 applies; at 100000 the limit is 2000. With the copy
    // withdrawn, run() skips its wait and builds at once.
    if (copy->unrankedCount() > std::max<std::size_t>(1000, copy->size() / 50)) {
        say("Muitos produtos mudaram de descrição: a cópia de busca é refeita.");
        publish(nullptr);
    }
}

} // namespace tallyra::search
