#include "server/app/Platform.h"

#include <algorithm>
#include <iostream>

#ifdef _WIN32
// In this order: Winsock before windows.h, the adapters' types after Winsock.
#include <winsock2.h>

#include <ws2tcpip.h>

#include <iphlpapi.h>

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

std::string machineName() {
    wchar_t name[256] = {};
    DWORD size = sizeof name / sizeof name[0];
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size))
        return {};
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, name, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(std::max(bytes, 0)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, name, static_cast<int>(size), text.data(), bytes, nullptr,
                        nullptr);
    return text;
}

std::vector<std::string> machineIpv4Addresses() {
    std::vector<std::string> addresses;
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        result = GetAdaptersAddresses(
            AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
            nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    if (result != NO_ERROR)
        return addresses;
    for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter;
         adapter = adapter->Next) {
        if (adapter->OperStatus != IfOperStatusUp)
            continue;
        for (auto* a = adapter->FirstUnicastAddress; a; a = a->Next) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(a->Address.lpSockaddr);
            char text[INET_ADDRSTRLEN] = {};
            if (in->sin_family == AF_INET && inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) &&
                std::find(addresses.begin(), addresses.end(), text) == addresses.end())
                addresses.emplace_back(text);
        }
    }
    return addresses;
}

#else
#include <arpa/inet.h>
#include <csignal>
#include <ctime>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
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

std::string machineName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

std::vector<std::string> machineIpv4Addresses() {
    std::vector<std::string> addresses;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return addresses;
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP))
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) &&
            std::find(addresses.begin(), addresses.end(), text) == addresses.end())
            addresses.emplace_back(text);
    }
    freeifaddrs(list);
    return addresses;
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
