#include "server/db/Dpb.h"

#include "server/db/Firebird.h"

#include <ibase.h>

#include <string>

namespace tallyra::db {

using fb::Status;

std::vector<unsigned char> buildDpb(const ConnectionParams& params, const DpbCreate* create) {
    Status status;
    Firebird::IXpbBuilder* dpb =
        fb::util()->getXpbBuilder(status.get(), Firebird::IXpbBuilder::DPB, nullptr, 0);
    struct Disposer {
        Firebird::IXpbBuilder* p;
        ~Disposer() { p->dispose(); }
    } disposer{dpb};
    const std::string user = params.get("User_Name");
    const std::string password = params.get("Password");
    if (!user.empty())
        dpb->insertString(status.get(), isc_dpb_user_name, user.c_str());
    if (!password.empty())
        dpb->insertString(status.get(), isc_dpb_password, password.c_str());
    dpb->insertString(status.get(), isc_dpb_lc_ctype, "UTF8");
    if (create) {
        dpb->insertInt(status.get(), isc_dpb_page_size, 8192);
        dpb->insertString(status.get(), isc_dpb_set_db_charset, "UTF8");
        dpb->insertInt(status.get(), isc_dpb_sql_dialect, 3);
        dpb->insertInt(status.get(), isc_dpb_force_write, create->forcedWrites ? 1 : 0);
    }
    const unsigned char* buffer = dpb->getBuffer(status.get());
    const unsigned length = dpb->getBufferLength(status.get());
    return {buffer, buffer + length};
}

} // namespace tallyra::db
