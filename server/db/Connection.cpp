#include "server/db/Connection.h"

#include "server/db/ClientLibrary.h"
#include "server/db/DbError.h"
#include "server/db/Dpb.h"
#include "server/db/Firebird.h"
#include "server/text/CaseInsensitive.h"

#include <ibase.h>

#include <vector>

namespace tallyra::db {

using fb::Ref;
using fb::Status;

struct Connection::Impl {
    Ref<Firebird::IAttachment> attachment;
};

namespace {

void checkDriver(const ConnectionParams& params) {
    const std::string driver = params.get("DriverID");
    if (driver.empty())
        throw DbError("Driver do banco de dados não definido (DriverID)");
    if (!tallyra::text::equalsIgnoreCase(driver, "FB"))
        throw DbError("Driver do banco de dados não suportado: " + params.get("DriverID"));
}

} // namespace

Connection::Connection()
    : m_impl(std::make_unique<Impl>()) {}

Connection::Connection(ConnectionParams params)
    : m_params(std::move(params))
    , m_impl(std::make_unique<Impl>()) {}

Connection::~Connection() {
    close();
}

void Connection::open() {
    if (m_impl->attachment)
        return;
    checkDriver(m_params);
    const std::string target = attachTarget(m_params);
    if (m_params.get("Database").empty())
        throw DbError("Banco de dados não definido (Database)");
    const auto dpb = buildDpb(m_params);
    Status status;
    m_impl->attachment.reset(fb::provider()->attachDatabase(
        status.get(), target.c_str(), static_cast<unsigned>(dpb.size()), dpb.data()));
}

void Connection::close() noexcept {
    // A detach that fails (the link is gone) just lets the attachment go.
    m_impl->attachment.finish([](auto* a, auto* status) { a->detach(status); });
}

bool Connection::isOpen() const noexcept {
    return static_cast<bool>(m_impl->attachment);
}

Firebird::IAttachment* Connection::attachment() {
    open();
    return m_impl->attachment.get();
}

Firebird::ITransaction* Connection::startTransaction(Access access, Isolation isolation) {
    // Read committed with record versions: a statement sees what others committed and never
    // waits for readers; a writer waits a bounded time for a row another writer holds. A
    // transaction that only reads sees one moment (a snapshot): under read committed, a walk of
    // an index could pass over a row another transaction was changing at that instant, and a
    // listing would lack a product while a handheld books it.
    static const unsigned char readWrite[] = {isc_tpb_version3,
                                              isc_tpb_write,
                                              isc_tpb_read_committed,
                                              isc_tpb_rec_version,
                                              isc_tpb_wait,
                                              isc_tpb_lock_timeout,
                                              1,
                                              10};
    static const unsigned char readOnly[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_concurrency};
    // A snapshot that writes waits for a row another writer holds the same bounded time.
    static const unsigned char snapshot[] = {isc_tpb_version3,
                                             isc_tpb_write,
                                             isc_tpb_concurrency,
                                             isc_tpb_wait,
                                             isc_tpb_lock_timeout,
                                             1,
                                             10};
    const bool reads = access == Access::ReadOnly;
    const bool whole = isolation == Isolation::Snapshot && !reads;
    const unsigned char* tpb = whole ? snapshot : reads ? readOnly : readWrite;
    const unsigned size = whole ? sizeof snapshot : reads ? sizeof readOnly : sizeof readWrite;
    try {
        Status status;
        return attachment()->startTransaction(status.get(), size, tpb);
    } catch (const DbError& e) {
        noteError(e);
        throw;
    }
}

void Connection::noteError(const DbError& error) noexcept {
    if (error.connectionLost())
        m_impl->attachment.reset();
}

void shutdownClient() noexcept {
    // Nothing to end when no database was ever used (and no library to load for it).
    if (!fb::clientLoaded())
        return;
    fb::QuietStatus status;
    fb::provider()->shutdown(status.get(), 5000, fb_shutrsn_app_stopped);
}

} // namespace tallyra::db
