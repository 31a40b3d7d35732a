#include "server/db/Firebird.h"

#include "server/db/ClientLibrary.h"
#include "server/db/DbError.h"

#include <ibase.h>

#include <string>
#include <vector>

namespace tallyra::db::fb {

namespace {

using GetMasterInterface = Firebird::IMaster* (*)();
using SqlState = void (*)(char*, const ISC_STATUS*);

// Every interface comes from the master interface, the library's one entry point that matters.
Firebird::IMaster* loadMaster() {
    const auto get =
        reinterpret_cast<GetMasterInterface>(clientFunction("fb_get_master_interface"));
    if (!get)
        throw DbError("A biblioteca cliente do Firebird carregada não é do Firebird 3 ou mais "
                      "novo (falta fb_get_master_interface).");
    return get();
}

} // namespace

Firebird::IMaster* master() {
    static Firebird::IMaster* const m = loadMaster();
    return m;
}

Firebird::IUtil* util() {
    static Firebird::IUtil* const u = master()->getUtilInterface();
    return u;
}

Firebird::IProvider* provider() {
    // The dispatcher lives for the whole process; the client library tears it down at exit.
    static Firebird::IProvider* const p = master()->getDispatcher();
    return p;
}

Status::Status()
    : BaseStatusWrapper(master()->getStatus()) {}

Status::~Status() {
    status->dispose();
}

void Status::checkException(Status* self) {
    if (!self->dirty || !(self->getState() & Firebird::IStatus::STATE_ERRORS))
        return;
    const ISC_STATUS* vector = self->getErrors();
    const long code = (vector[0] == isc_arg_gds) ? static_cast<long>(vector[1]) : 0;
    // Every error code of the vector: the first one is often a general one ("I/O error") and
    // the reason follows.
    std::vector<long> codes;
    for (const ISC_STATUS* item = vector; *item != isc_arg_end;) {
        const ISC_STATUS kind = *item++;
        if (kind == isc_arg_gds)
            codes.push_back(static_cast<long>(*item));
        item += kind == isc_arg_cstring ? 2 : 1; // a counted string has its length first
    }
    char buffer[2048];
    const unsigned length = util()->formatStatus(buffer, sizeof buffer, self->status);
    std::string text(buffer, length);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    // The object interfaces do not give the SQLSTATE; the library's own function does.
    static const auto sqlState = reinterpret_cast<SqlState>(clientFunction("fb_sqlstate"));
    char state[6] = {};
    if (sqlState)
        sqlState(state, vector);
    self->clearException();
    throw DbError(text, code, std::string(state, 5), std::move(codes));
}

QuietStatus::QuietStatus()
    : m_status(master()->getStatus())
    , m_wrapper(m_status) {}

QuietStatus::~QuietStatus() {
    m_status->dispose();
}

} // namespace tallyra::db::fb
