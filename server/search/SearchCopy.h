#pragma once

#include "server/db/ConnectionParams.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tallyra::db {
class Connection;
}

namespace tallyra::search {

class DescriptionCopy;

// Keeps the search copy of one database, on an attachment of its own and a thread of its own,
// so that neither building nor refreshing it holds up a request:
// - builds it in the background once started (searches go without it until it is ready);
// - looks for products written by another program since the last look (their record
//   version), when the service has been quiet for a moment and at least every `latest`
//   (from the start of one look to the start of the next);
// - builds it again when the database turns out to be another one (restored from a backup:
//   another creation date, transaction numbers counting again from low) or when too many
//   products changed their place in the order.
// Products added with a code above the highest seen are looked up by each search itself
// (addProductsAbove), so the next search finds them.
class SearchCopy final {
public:
    struct Timing {
        std::chrono::milliseconds quiet{300};     // no listing for this long: the service is idle
        std::chrono::milliseconds earliest{2000}; // between two looks for changes, at least
        std::chrono::milliseconds latest{6000};   // and at most, busy or not
    };

    // `log` receives one line for each thing worth telling the operator (Portuguese).
    explicit SearchCopy(std::function<void(const std::string&)> log = {});
    SearchCopy(std::function<void(const std::string&)> log, Timing timing);
    ~SearchCopy(); // stops the thread and closes its attachment
    SearchCopy(const SearchCopy&) = delete;
    SearchCopy& operator=(const SearchCopy&) = delete;

    // (Re)starts for the database of `params`: drops any copy and builds a new one. Does
    // nothing when the copy is switched off (TALLYRA_SEARCH_COPY=off in the environment).
    void start(const tallyra::db::ConnectionParams& params);
    void stop();

    // The copy, or nothing while there is none ready.
    std::shared_ptr<DescriptionCopy> ready() const;

    // Where the copy stands, for the operator.
    struct State {
        enum class Phase {
            SwitchedOff, // TALLYRA_SEARCH_COPY=off
            Stopped,     // the service is not answering
            Building,    // searches go to the database until it is ready
            Ready,
            Impossible // this database cannot have one (see the problem)
        };
        Phase phase = Phase::Stopped;
        std::size_t products = 0; // in description order, when built
        std::size_t apart = 0;    // added or renamed since
        std::size_t bytes = 0;
        // When it last caught up with the database (built, or looked for changes).
        std::optional<std::chrono::system_clock::time_point> caughtUp;
        std::string problem; // why the latest build or look failed; empty when it worked
    };
    State state() const;

    // A listing is running: the service is busy now.
    void noteListing();

    // Adds the products above the copy's highest code, read on `connection` (a listing's).
    static void addProductsAbove(tallyra::db::Connection& connection, DescriptionCopy& copy);

    // For tests and benchmarks: waits until a copy is ready (false after `timeout`), and runs
    // a look for changed products now, answering once it is done.
    bool waitUntilReady(std::chrono::milliseconds timeout) const;
    void refreshNow();

    static bool switchedOff(); // TALLYRA_SEARCH_COPY=off

private:
    void run(tallyra::db::ConnectionParams params);
    void build(tallyra::db::Connection& connection);
    void refresh(tallyra::db::Connection& connection);
    void publish(std::shared_ptr<DescriptionCopy> copy);
    void say(const std::string& line) const;

    std::function<void(const std::string&)> m_log;
    Timing m_timing;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::shared_ptr<DescriptionCopy> m_copy;
    bool m_stopping = false;
    std::uint64_t m_refreshAsked = 0; // looks asked for by refreshNow
    std::uint64_t m_refreshDone = 0;
    bool m_running = false;
    bool m_impossible = false;
    std::optional<std::chrono::system_clock::time_point> m_caughtUp;
    std::string m_problem;
    std::thread m_thread;

    std::atomic<std::int64_t> m_lastListing{0}; // steady clock, nanoseconds

    // Where the looks for changes stand (the thread's own).
    std::int64_t m_since = 0;
    double m_created = 0;
    std::int64_t m_nextTransaction = 0;
};

} // namespace tallyra::search
