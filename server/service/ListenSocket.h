#pragma once

namespace tallyra::service {

// Socket options for the listening socket: the address may be reused right after a restart,
// but never shared with another live listener, so a second copy of the service on the same
// port fails to start instead of silently splitting the handhelds' connections.
void applyExclusiveListenOptions(int socket);

} // namespace tallyra::service
