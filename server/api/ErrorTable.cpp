#include "server/api/ErrorTable.h"

#include "server/db/DbError.h"
#include "server/json/JsonObject.h"
#include "server/service/ParamSet.h"

#include <array>
#include <stdexcept>

namespace tallyra::api {

using tallyra::core::ErrorKind;

namespace {

// Every failure of an operation has been answered as JSON, refusals of the request as text.
constexpr std::array<ErrorReply, 8> kErrorTable{{
    {ErrorKind::InvalidInput, 400, kPlainText, nullptr},
    {ErrorKind::NotAllowed, 403, kPlainText, nullptr},
    {ErrorKind::NotFound, 404, kPlainText, nullptr},
    {ErrorKind::Conflict, 409, kPlainText, nullptr},
    // {"MENSAGEM": the text, "PRECOVENDA": the price held}: the handheld reads both fields.
    {ErrorKind::PriceChanged, 409, kJsonText, nullptr},
    {ErrorKind::Failed, 500, kJsonText, nullptr},
    {ErrorKind::DatabaseFailed, 500, kJsonText,
     "Erro no banco de dados: a operação não foi feita."},
    {ErrorKind::DatabaseUnreachable, 503, kJsonText,
     "Banco de dados fora do ar: a operação não foi feita. Tente de novo em instantes."},
}};

} // namespace

const ErrorReply& errorReply(ErrorKind kind) {
    for (const ErrorReply& reply : kErrorTable)
        if (reply.kind == kind)
            return reply;
    throw std::logic_error("Tipo de erro sem resposta");
}

tallyra::core::OperationError databaseError(const tallyra::db::DbError& error,
                                            bool tellUnreachable) {
    const ErrorKind kind = tellUnreachable && error.connectionLost()
                               ? ErrorKind::DatabaseUnreachable
                               : ErrorKind::DatabaseFailed;
    return {kind, errorReply(kind).text, error.what()};
}

std::string replyText(const tallyra::core::OperationError& error) {
    const ErrorReply& reply = errorReply(error.kind());
    return reply.text && *error.what() == '\0' ? reply.text : error.what();
}

void raiseReply(const tallyra::core::OperationError& error) {
    const ErrorReply& reply = errorReply(error.kind());
    const std::string text = replyText(error);
    if (const auto* moved = dynamic_cast<const tallyra::core::PriceChangedError*>(&error))
        throw tallyra::service::RequestRefused(reply.status,
                                               tallyra::json::JsonObject()
                                                   .text("MENSAGEM", text)
                                                   .number("PRECOVENDA", moved->current())
                                                   .str(),
                                               reply.contentType);
    if (!error.cause().empty())
        throw tallyra::service::ServiceFailure(reply.status, text, error.cause());
    throw tallyra::service::RequestRefused(reply.status, text, reply.contentType);
}

} // namespace tallyra::api
