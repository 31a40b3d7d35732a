/*
 * Turns a DbError into a ServiceFailure with a fixed message, keeping the error's own text as
 * detail.
 */
#include "server/events/DatabaseFailure.h"

namespace tallyra::events {

tallyra::service::ServiceFailure databaseFailure(const tallyra::db::DbError& error, int status,
                                                 int unreachableStatus) {
    // An unreachableStatus of 0 means lost connections get the ordinary status.
    if (unreachableStatus && error.connectionLost())
        return {unreachableStatus, kDatabaseUnreachable, error.what()};
    return {status, kDatabaseFailed, error.what()};
}

} // namespace tallyra::events
