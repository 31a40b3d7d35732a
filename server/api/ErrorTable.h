#pragma once

#include "server/core/OperationError.h"
#include "server/db/DbError.h"

#include <string>

namespace tallyra::api {

// How the service tells each kind of error: its status, the reply's content type, and its
// text when the kind has one of its own (the database's failures: the engine's words, which
// name tables and columns and speak English, go to the request log only).
struct ErrorReply {
    tallyra::core::ErrorKind kind;
    int status;
    const char* contentType;
    const char* text; // nullptr: the error's own text
};

inline constexpr const char* kPlainText = "text/plain; charset=utf-8";
inline constexpr const char* kJsonText = "application/json; charset=utf-8";

// The row of `kind` in the one table of every kind.
const ErrorReply& errorReply(tallyra::core::ErrorKind kind);

// The database's error as an operation's: DatabaseUnreachable when the connection was lost
// and `tellUnreachable` (the count's operations answer it apart, as a service that is not
// there); DatabaseFailed otherwise (the handhelds' three operations answer 500 for any
// failure).
tallyra::core::OperationError databaseError(const tallyra::db::DbError& error,
                                            bool tellUnreachable);

// The text a client is told for `error`: its own, or the table's where the kind has one and the
// error brings none.
std::string replyText(const tallyra::core::OperationError& error);

// Raises the reply the service host sends for `error`: service::RequestRefused with the
// status, content type and body, or service::ServiceFailure (the cause kept for the log).
[[noreturn]] void raiseReply(const tallyra::core::OperationError& error);

// Runs `work`, answering the operations' errors and the database's as the table says.
template <class F> void answering(F&& work, bool tellUnreachable) {
    try {
        try {
            work();
        } catch (const tallyra::db::DbError& e) {
            throw databaseError(e, tellUnreachable);
        }
    } catch (const tallyra::core::OperationError& e) {
        raiseReply(e);
    }
}

} // namespace tallyra::api
