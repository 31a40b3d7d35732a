#include "server/service/SchedulingPolicy.h"

#ifdef __linux__
#include <sched.h>
#endif

namespace tallyra::service {

#ifdef __linux__

namespace {

// Set on connection threads only, so other threads are never changed.
thread_local bool t_connectionThread = false;

void setPolicy(int policy) noexcept {
    const sched_param param{};
    sched_setscheduler(0, policy, &param);
}

} // namespace

// SCHED_BATCH: the thread is never preferred over the running one when it wakes, and is
// otherwise shared out like any other (same nice level, same time slices). Any thread may
// choose it for itself, and go back.
void prepareConnectionThread() noexcept {
    setPolicy(SCHED_BATCH);
    t_connectionThread = true;
}

bool connectionThreadPrepared() noexcept {
    return sched_getscheduler(0) == SCHED_BATCH;
}

void startRunningDatabaseJobs() noexcept {
    if (t_connectionThread)
        setPolicy(SCHED_OTHER);
}

void stopRunningDatabaseJobs() noexcept {
    if (t_connectionThread)
        setPolicy(SCHED_BATCH);
}

#else

void prepareConnectionThread() noexcept {}

bool connectionThreadPrepared() noexcept {
    return false;
}

void startRunningDatabaseJobs() noexcept {}

void stopRunningDatabaseJobs() noexcept {}

#endif

} // namespace tallyra::service
