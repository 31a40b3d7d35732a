#pragma once

#include "server/api/ErrorTable.h"
#include "server/core/OperationError.h"
#include "server/db/DbError.h"
#include "server/service/BrowserRoute.h"

namespace tallyra::console {

// An operation's refusal as the console answers it: the status and text the handhelds get.
tallyra::service::BrowserReply refusalOf(const tallyra::core::OperationError& error);

// Runs a route's work, answering the operations' refusals and the database's failures as the
// handhelds' count operations answer them (a database out of reach: 503).
template <class F> tallyra::service::BrowserReply answering(F&& work) {
    try {
        try {
            return work();
        } catch (const tallyra::db::DbError& e) {
            throw tallyra::api::databaseError(e, true);
        }
    } catch (const tallyra::core::OperationError& e) {
        return refusalOf(e);
    }
}

} // namespace tallyra::console
