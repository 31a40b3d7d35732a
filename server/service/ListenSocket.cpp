#include "server/service/ListenSocket.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace tallyra::service {

void applyExclusiveListenOptions(int socket) {
    int yes = 1;
#ifdef _WIN32
    // On Windows SO_REUSEADDR would let another program take the port over.
    setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
               reinterpret_cast<const char*>(&yes), sizeof yes);
#else
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
}

bool widenListenQueue(int socket) {
#ifdef _WIN32
    // Winsock keeps the first queue length of a listening socket; it sizes the queue on its
    // own under load, so there is nothing to change here.
    (void)socket;
    return true;
#else
    // Listening again on a listening socket only changes its queue length.
    return ::listen(socket, SOMAXCONN) == 0;
#endif
}

} // namespace tallyra::service
