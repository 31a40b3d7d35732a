/*
 * Keeps a Firebird transaction in a handle from construction until commit or rollback; an empty
 * handle means it is over, and commit() and end() then return at once.
 */
#include "server/db/Transaction.h"

#include "server/db/Connection.h"

namespace tallyra::db {

Transaction::Transaction(Connection& connection, Access access, Isolation isolation)
    : m_handle(connection.startTransaction(access, isolation)) {}

Transaction::~Transaction() {
    rollback();
}

void Transaction::commit() {
    if (!m_handle)
        return;
    try {
        fb::Status status;
        m_handle->commit(status.get());
    } catch (...) {
        rollback();
        throw;
    }
    // Forgets the pointer once the commit succeeded; otherwise the destructor's rollback would act
    // on a finished transaction.
    m_handle.detach();
}

void Transaction::rollback() noexcept {
    m_handle.finish([](auto* t, auto* status) { t->rollback(status); });
}

void Transaction::end() noexcept {
    if (!m_handle)
        return;
    fb::QuietStatus status;
    m_handle->commit(status.get());
    if (status.failed())
        rollback();
    else
        m_handle.detach();
}

} // namespace tallyra::db
