#include "server/service/ConnectionThread.h"

#ifdef __linux__
#include <sched.h>
#endif

namespace tallyra::service {

#ifdef __linux__

// SCHED_BATCH: the thread is never preferred over the running one when it wakes, and is
// otherwise shared out like any other (same nice level, same time slices). Any thread may
// choose it for itself.
void prepareConnectionThread() noexcept {
    const sched_param param{};
    sched_setscheduler(0, SCHED_BATCH, &param);
}

bool connectionThreadPrepared() noexcept {
    return sched_getscheduler(0) == SCHED_BATCH;
}

#else

void prepareConnectionThread() noexcept {}

bool connectionThreadPrepared() noexcept {
    return false;
}

#endif

} // namespace tallyra::service
