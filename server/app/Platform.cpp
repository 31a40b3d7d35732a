#include "server/app/Platform.h"

#include <iostream>

#ifdef _WIN32
#include <windows.h>

#include <condition_variable>
#include <mutex>

namespace tallyra::app {

namespace {
std::mutex g_mutex;
std::condition_variable g_stop;
bool g_stopRequested = false;

BOOL WINAPI onConsoleEvent(DWORD) {
    std::lock_guard lock(g_mutex);
    g_stopRequested = true;
    g_stop.notify_all();
    return TRUE;
}
} // namespace

void StopSignal::prepare() {
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

bool StopSignal::waitFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(g_mutex);
    if (!g_stop.wait_for(lock, timeout, [] { return g_stopRequested; }))
        return false;
    g_stopRequested = false;
    return true;
}

namespace {
struct EchoOff {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    bool changed = GetConsoleMode(input, &mode) &&
                   SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    ~EchoOff() {
        if (changed)
            SetConsoleMode(input, mode);
    }
};
} // namespace

#else
#include <csignal>
#include <ctime>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

namespace tallyra::app {

namespace {
sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

struct EchoOff {
    termios saved{};
    bool changed = false;
    EchoOff() {
        if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved) != 0)
            return;
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        changed = tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
    }
    ~EchoOff() {
        if (changed)
            tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    }
};
} // namespace

void StopSignal::prepare() {
    const sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool StopSignal::waitFor(std::chrono::milliseconds timeout) {
    const sigset_t set = stopSignals();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    const timespec wait{static_cast<time_t>(seconds.count()),
                        static_cast<long>((timeout - seconds).count() * 1000000)};
    return sigtimedwait(&set, nullptr, &wait) > 0;
}

#endif

std::string readSecretLine(std::istream& in) {
    std::string line;
    {
        EchoOff echoOff;
        std::getline(in, line);
        if (echoOff.changed)
            std::cerr << std::endl; // the Enter the terminal did not show
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    return line;
}

} // namespace tallyra::app
