#pragma once

namespace tallyra::service {

// Socket options for the listening socket: the address may be reused right after a restart,
// but never shared with another live listener, so a second copy of the service on the same
// port fails to start instead of silently splitting the handhelds' connections.
void applyExclusiveListenOptions(int socket);

// Lets the system queue as many not-yet-accepted connections as it allows. The HTTP library
// listens with a queue of 5, so when more handhelds connect at once (all of them after the
// server restarts) the rest were dropped and reconnected only a second or more later.
// Called on the socket once it listens; false if the system refused.
bool widenListenQueue(int socket);

} // namespace tallyra::service
