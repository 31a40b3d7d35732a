#pragma once

#include "server/db/DbError.h"
#include "server/journal/Journal.h"

#include <chrono>
#include <thread>

namespace tallyra::events {

// Runs a change's transaction again when another server got in first: it changed the same
// row (the transaction was rolled back and is simply redone), or recorded the same operation
// id (the repeat then finds it and changes nothing).
template <class Change> auto runAgainOnConflict(Change change) -> decltype(change()) {
    constexpr int kAttempts = 20;
    for (int attempt = 1;; ++attempt) {
        try {
            return change();
        } catch (const tallyra::db::DbError& e) {
            const bool again = e.updateConflict() || journal::isRepeatedOperation(e);
            if (!again || attempt == kAttempts)
                throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(attempt));
        }
    }
}

} // namespace tallyra::events
