#pragma once

#include "server/db/Connection.h"
#include "server/db/Firebird.h"

namespace tallyra::db {

// A transaction on the connection (read committed unless asked otherwise): committed by
// commit(), rolled back when it goes out of scope still active.
class Transaction final {
public:
    explicit Transaction(Connection& connection, Access access = Access::ReadWrite,
                         Isolation isolation = Isolation::ReadCommitted);
    ~Transaction();
    Transaction(Transaction&&) noexcept = default;
    Transaction& operator=(Transaction&&) noexcept = default;

    Firebird::ITransaction* get() const { return m_handle.get(); }
    bool active() const { return static_cast<bool>(m_handle); }

    void commit(); // raises DbError (after rolling back); the transaction is over either way
    void rollback() noexcept;
    // Commits, and rolls back when the commit fails. Never raises.
    void end() noexcept;

private:
    fb::Ref<Firebird::ITransaction> m_handle;
};

} // namespace tallyra::db
