#pragma once

#include "server/db/ConnectionParams.h"

#include <memory>
#include <string>

namespace Firebird {
class IAttachment;
class ITransaction;
} // namespace Firebird

namespace tallyra::db {

class DbError;

// What a transaction may do. A read-only transaction ends without writing anything: a
// read-write one records its end in the database, and where forced writes are on (as in most
// shops' databases) every commit then waits for the disk.
enum class Access { ReadWrite, ReadOnly };

// What a transaction sees of others' work. Read committed: each statement sees what others
// have committed. Snapshot: the whole transaction sees the database as it was when it began,
// and changing a row another transaction changed since fails with an update conflict, so work
// that reads values and writes from them can be run again instead of writing from stale reads.
enum class Isolation { ReadCommitted, Snapshot };

// One attachment to a Firebird database, opened on demand from its parameter list and
// kept until close(). Not thread-safe: callers that share it hold their own lock.
class Connection final {
public:
    Connection();
    explicit Connection(ConnectionParams params);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    ConnectionParams& params() { return m_params; }
    const ConnectionParams& params() const { return m_params; }

    void open();
    void close() noexcept;
    bool isOpen() const noexcept;

    // The attachment, opened first when needed (a failed or lost connection is retried here).
    Firebird::IAttachment* attachment();

    // Starts a transaction: by default read committed, for one statement (automatic commit).
    Firebird::ITransaction* startTransaction(Access access = Access::ReadWrite,
                                             Isolation isolation = Isolation::ReadCommitted);

    // Called by queries with every error they raise: an error that means the attachment is
    // gone drops it, so the next statement attaches again instead of failing forever.
    void noteError(const DbError& error) noexcept;

private:
    ConnectionParams m_params;
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Ends the Firebird client (and an embedded engine) in an orderly way. Call once at program
// end after every connection is closed: an embedded engine left to the exit handlers can keep
// its lock files busy and the process from ending.
void shutdownClient() noexcept;

} // namespace tallyra::db
