#include "server/db/DatabaseAdmin.h"

#include "server/db/DbError.h"
#include "server/db/Dpb.h"
#include "server/db/Firebird.h"

#include <ibase.h>

#include <string>
#include <vector>

namespace tallyra::db {

void createDatabase(const ConnectionParams& params, const CreateOptions& options) {
    const DpbCreate create{options.forcedWrites};
    const auto dpb = buildDpb(params, &create);
    const std::string target = attachTarget(params);
    fb::Status status;
    fb::Ref<Firebird::IAttachment> attachment(fb::provider()->createDatabase(
        status.get(), target.c_str(), static_cast<unsigned>(dpb.size()), dpb.data()));
    attachment->detach(status.get());
    attachment.detach();
}

void setForcedWrites(const ConnectionParams& params, bool on) {
    const auto base = buildDpb(params);
    fb::Status status;
    Firebird::IXpbBuilder* dpb = fb::util()->getXpbBuilder(
        status.get(), Firebird::IXpbBuilder::DPB, base.data(), static_cast<unsigned>(base.size()));
    struct Disposer {
        Firebird::IXpbBuilder* p;
        ~Disposer() { p->dispose(); }
    } disposer{dpb};
    dpb->insertInt(status.get(), isc_dpb_force_write, on ? 1 : 0);
    const std::string target = attachTarget(params);
    fb::Ref<Firebird::IAttachment> attachment(fb::provider()->attachDatabase(
        status.get(), target.c_str(), dpb->getBufferLength(status.get()),
        dpb->getBuffer(status.get())));
    attachment->detach(status.get());
    attachment.detach();
}

void dropDatabase(const ConnectionParams& params) {
    const auto dpb = buildDpb(params);
    const std::string target = attachTarget(params);
    fb::Status status;
    fb::Ref<Firebird::IAttachment> attachment(fb::provider()->attachDatabase(
        status.get(), target.c_str(), static_cast<unsigned>(dpb.size()), dpb.data()));
    attachment->dropDatabase(status.get());
    attachment.detach();
}

} // namespace tallyra::db
