#pragma once

#include <chrono>
#include <functional>

namespace tallyra::testing {

// Processes events until done() holds or limit has passed; answers done(). The limit only
// guards against a hang: tests assert on what happened, never on how long it took.
bool waitFor(const std::function<bool()>& done,
             std::chrono::milliseconds limit = std::chrono::seconds(60));

// Processes the events pending now, deferred deletions included, a few rounds over.
void settle();

} // namespace tallyra::testing
