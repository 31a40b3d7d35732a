#include "server/service/ListenSocket.h"

#include <gtest/gtest.h>

#ifndef _WIN32

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

namespace {

// A socket descriptor closed on every path.
struct Fd {
    int fd = -1;
    explicit Fd(int f)
        : fd(f) {}
    Fd(Fd&& other) noexcept
        : fd(other.fd) {
        other.fd = -1;
    }
    Fd(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

// How many of `count` clients complete their connection to a listener that never accepts.
int connectionsCompleted(int listener, int count) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

    std::vector<Fd> clients;
    std::vector<pollfd> waiting;
    for (int i = 0; i < count; ++i) {
        Fd client(::socket(AF_INET, SOCK_STREAM, 0));
        fcntl(client.fd, F_SETFL, O_NONBLOCK);
        const int rc = ::connect(client.fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        if (rc != 0 && errno != EINPROGRESS)
            return -1;
        waiting.push_back({client.fd, POLLOUT, 0});
        clients.push_back(std::move(client));
    }
    // A handshake on loopback takes microseconds; a dropped one is retried only after a
    // second, and never completes while the queue stays full.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    int completed = 0;
    while (!waiting.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 ||
            ::poll(waiting.data(), waiting.size(), static_cast<int>(left.count())) <= 0)
            break;
        std::vector<pollfd> still;
        for (const pollfd& p : waiting) {
            if (!(p.revents & (POLLOUT | POLLERR | POLLHUP))) {
                still.push_back({p.fd, POLLOUT, 0});
                continue;
            }
            int error = 0;
            socklen_t size = sizeof error;
            getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &size);
            if (error == 0)
                ++completed;
        }
        waiting = std::move(still);
    }
    return completed;
}

Fd listenerWithQueue(int queue) {
    Fd listener(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listener.fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener.fd, queue), 0);
    return listener;
}

} // namespace

TEST(ListenSocket, AWidenedQueueTakesManyConnectionsAtOnce) {
    // The queue of 5 the HTTP library listens with drops what comes beyond it.
    {
        const Fd narrow = listenerWithQueue(5);
        EXPECT_LT(connectionsCompleted(narrow.fd, 40), 40);
    }
    const Fd widened = listenerWithQueue(5);
    ASSERT_TRUE(tallyra::service::widenListenQueue(widened.fd));
    EXPECT_EQ(connectionsCompleted(widened.fd, 40), 40);
}

#endif
