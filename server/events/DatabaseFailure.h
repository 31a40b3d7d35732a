#pragma once

#include "server/db/DbError.h"
#include "server/service/ParamSet.h"

namespace tallyra::events {

// What a client reads when the database failed its request: never the engine's own text,
// which names tables and columns and speaks English; that goes to the request log.
inline constexpr const char* kDatabaseFailed = "Erro no banco de dados: a operação não foi feita.";
inline constexpr const char* kDatabaseUnreachable =
    "Banco de dados fora do ar: a operação não foi feita. Tente de novo em instantes.";

// The reply to a database error: `status` for every database error (the handhelds' three
// operations answer 500 for any failure), or, with `unreachableStatus`, that status when the
// connection was lost.
tallyra::service::ServiceFailure databaseFailure(const tallyra::db::DbError& error, int status,
                                                 int unreachableStatus = 0);

// Runs `work`, turning a database error that leaves it into databaseFailure(...).
template <class F> void hidingDatabaseErrors(F&& work, int status, int unreachableStatus = 0) {
    try {
        work();
    } catch (const tallyra::db::DbError& e) {
        throw databaseFailure(e, status, unreachableStatus);
    }
}

} // namespace tallyra::events
