#include "server/console/BrowserAnswer.h"

namespace tallyra::console {

tallyra::service::BrowserReply refusalOf(const tallyra::core::OperationError& error) {
    return tallyra::service::BrowserReply::refusal(tallyra::api::errorReply(error.kind()).status,
                                                   tallyra::api::replyText(error));
}

} // namespace tallyra::console
