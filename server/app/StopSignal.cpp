#include "server/app/StopSignal.h"

#ifdef _WIN32
#include <windows.h>

#include <condition_variable>
#include <mutex>

namespace tallyra::app {

namespace {
std::mutex g_mutex;
std::condition_variable g_stop;
bool g_stopped = false;

BOOL WINAPI onConsoleEvent(DWORD) {
    std::lock_guard lock(g_mutex);
    g_stopped = true;
    g_stop.notify_all();
    return TRUE;
}
} // namespace

void StopSignal::prepare() {
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

void StopSignal::wait() {
    std::unique_lock lock(g_mutex);
    g_stop.wait(lock, [] { return g_stopped; });
}

} // namespace tallyra::app

#else
#include <csignal>
#include <pthread.h>

namespace tallyra::app {

namespace {
sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}
} // namespace

void StopSignal::prepare() {
    const sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void StopSignal::wait() {
    const sigset_t set = stopSignals();
    int received = 0;
    sigwait(&set, &received);
}

} // namespace tallyra::app
#endif
