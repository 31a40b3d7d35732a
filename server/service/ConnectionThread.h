#pragma once

namespace tallyra::service {

// Called first on every client connection's thread. Such a thread mostly waits (for the next
// request, for the database); when it is woken it should not take the processor from the
// thread that is running, which is often the one running database jobs for every connection:
// a reply that interrupts it leaves the database idle meanwhile. The shop's other programs
// keep the processor too when a handheld's request arrives. Where the system has no such
// setting this does nothing.
void prepareConnectionThread() noexcept;

// Whether prepareConnectionThread() changed how the calling thread is scheduled.
bool connectionThreadPrepared() noexcept;

} // namespace tallyra::service
