#include "server/service/ListenSocket.h"

#include <gtest/gtest.h>

#ifndef _WIN32

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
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

// A listening socket's accept queue as the system reports it: the connections waiting there
// now and the most it will hold.
struct AcceptQueue {
    unsigned waiting = 0;
    unsigned limit = 0;
};

AcceptQueue acceptQueue(int listener) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (getsockopt(listener, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return {};
    return {info.tcpi_unacked, info.tcpi_sacked};
}

// Starts `count` connections to a listener that never accepts; they stay open while the
// returned descriptors live.
std::vector<Fd> connectMany(int listener, int count) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::vector<Fd> clients;
    for (int i = 0; i < count; ++i) {
        Fd client(::socket(AF_INET, SOCK_STREAM, 0));
        fcntl(client.fd, F_SETFL, O_NONBLOCK);
        const int rc = ::connect(client.fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        EXPECT_TRUE(rc == 0 || errno == EINPROGRESS) << errno;
        clients.push_back(std::move(client));
    }
    return clients;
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
    // The queue of 5 the HTTP library listens with holds no more than that: the rest of a crowd
    // of handhelds is dropped, to try again a second or more later.
    {
        const Fd narrow = listenerWithQueue(5);
        EXPECT_EQ(acceptQueue(narrow.fd).limit, 5u);
        const auto clients = connectMany(narrow.fd, 40);
        EXPECT_LE(acceptQueue(narrow.fd).waiting, 6u);
    }
    const Fd widened = listenerWithQueue(5);
    ASSERT_TRUE(tallyra::service::widenListenQueue(widened.fd));
    EXPECT_GE(acceptQueue(widened.fd).limit, 40u);
    const auto clients = connectMany(widened.fd, 40);
    // Every one of them waits to be accepted; the time limit only ends a wait that failed.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (acceptQueue(widened.fd).waiting < 40 && std::chrono::steady_clock::now() < until)
        ::poll(nullptr, 0, 5);
    EXPECT_EQ(acceptQueue(widened.fd).waiting, 40u);
}

#endif
