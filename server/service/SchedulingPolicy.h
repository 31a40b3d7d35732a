#pragma once

namespace tallyra::service {

// Called first on every client connection's thread. Such a thread mostly waits (for the next
// request, for the database); when it is woken it should not take the processor from the
// thread that is running, which is often the one running database jobs for every connection:
// a reply that interrupts it leaves the database idle meanwhile. The shop's other programs
// keep the processor too when a request arrives. Where the system has no such setting this
// does nothing.
void prepareConnectionThread() noexcept;

// Whether the calling thread is currently one that does not preempt when woken.
bool connectionThreadPrepared() noexcept;

// While a connection thread runs database jobs for every connection, it is scheduled as any
// other thread again: through a database server it waits for every reply of the server, and
// each of those wake-ups should take the processor at once. Called on that thread, before its
// first job and after its last; both do nothing on other threads.
void startRunningDatabaseJobs() noexcept;
void stopRunningDatabaseJobs() noexcept;

} // namespace tallyra::service
