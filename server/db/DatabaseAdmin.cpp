#include "server/db/DatabaseAdmin.h"

#include "server/db/DbError.h"
#include "server/db/Firebird.h"

#include <ibase.h>

#include <string>
#include <vector>

namespace tallyra::db {

namespace {

std::vector<unsigned char> adminDpb(const ConnectionParams& params, bool forCreate,
                                    bool forcedWrites = true) {
    fb::Status status;
    Firebird::IXpbBuilder* dpb =
        fb::util()->getXpbBuilder(status.get(), Firebird::IXpbBuilder::DPB, nullptr, 0);
    status.check();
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
    if (forCreate) {
        dpb->insertInt(status.get(), isc_dpb_page_size, 8192);
        dpb->insertString(status.get(), isc_dpb_set_db_charset, "UTF8");
        dpb->insertInt(status.get(), isc_dpb_sql_dialect, 3);
        dpb->insertInt(status.get(), isc_dpb_force_write, forcedWrites ? 1 : 0);
    }
    status.check();
    const unsigned char* buffer = dpb->getBuffer(status.get());
    const unsigned length = dpb->getBufferLength(status.get());
    status.check();
    return {buffer, buffer + length};
}

} // namespace

void createDatabase(const ConnectionParams& params, const CreateOptions& options) {
    const auto dpb = adminDpb(params, true, options.forcedWrites);
    const std::string target = attachTarget(params);
    fb::Status status;
    fb::Ref<Firebird::IAttachment> attachment(fb::provider()->createDatabase(
        status.get(), target.c_str(), static_cast<unsigned>(dpb.size()), dpb.data()));
    status.check();
    attachment->detach(status.get());
    status.check();
    attachment.detach();
}

void dropDatabase(const ConnectionParams& params) {
    const auto dpb = adminDpb(params, false);
    const std::string target = attachTarget(params);
    fb::Status status;
    fb::Ref<Firebird::IAttachment> attachment(fb::provider()->attachDatabase(
        status.get(), target.c_str(), static_cast<unsigned>(dpb.size()), dpb.data()));
    status.check();
    attachment->dropDatabase(status.get());
    status.check();
    attachment.detach();
}

} // namespace tallyra::db
