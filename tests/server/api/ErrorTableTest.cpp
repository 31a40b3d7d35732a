// The one table that tells each kind of an operation's error over HTTP.

#include "server/api/ErrorTable.h"
#include "server/core/OperationError.h"
#include "server/db/DbError.h"
#include "server/service/ParamSet.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tallyra::core::ErrorKind;
using tallyra::core::OperationError;

// The one table: every kind has its status and content type, the database's failures hide the
// engine's words from the client (they go to the log as the cause), and a moved price is told
// field by field.
TEST(ErrorTableTest, EachKindIsToldWithItsStatusAndTheDatabasesWordsOnlyInTheLog) {
    using tallyra::service::RequestRefused;
    using tallyra::service::ServiceFailure;
    // One row for each error and the reply expected from it. An empty cause means there is nothing
    // to keep for the log; the database rows have the engine's words there and a general sentence
    // in the body. The flag given to databaseError decides how a lost connection is told: the same
    // error gives 503 with true and 500 with false.
    struct Case {
        OperationError error;
        int status;
        std::string contentType;
        std::string body;
        std::string cause;
    } cases[] = {
        {{ErrorKind::InvalidInput, "Informe QTDE."},
         400,
         "text/plain; charset=utf-8",
         "Informe QTDE.",
         ""},
        {{ErrorKind::NotAllowed, "Operação permitida somente a gerentes."},
         403,
         "text/plain; charset=utf-8",
         "Operação permitida somente a gerentes.",
         ""},
        {{ErrorKind::NotFound, "Leitura não encontrada."},
         404,
         "text/plain; charset=utf-8",
         "Leitura não encontrada.",
         ""},
        {{ErrorKind::Conflict, "Nenhuma contagem aberta."},
         409,
         "text/plain; charset=utf-8",
         "Nenhuma contagem aberta.",
         ""},
        {{ErrorKind::Failed, "A consulta não contém instrução SQL"},
         500,
         "application/json; charset=utf-8",
         "A consulta não contém instrução SQL",
         ""},
        {tallyra::api::databaseError(
             tallyra::db::DbError("Dynamic SQL Error\nTable unknown\nPRODUTO", 335544569), true),
         500, "application/json; charset=utf-8",
         "Erro no banco de dados: a operação não foi feita.",
         "Dynamic SQL Error\nTable unknown\nPRODUTO"},
        {tallyra::api::databaseError(
             tallyra::db::DbError("Error writing data to the connection.", 335544726), true),
         503, "application/json; charset=utf-8",
         "Banco de dados fora do ar: a operação não foi feita. Tente de novo em instantes.",
         "Error writing data to the connection."},
        // The handhelds' three operations answer 500 for any failure, a lost connection too.
        {tallyra::api::databaseError(
             tallyra::db::DbError("Error writing data to the connection.", 335544726), false),
         500, "application/json; charset=utf-8",
         "Erro no banco de dados: a operação não foi feita.",
         "Error writing data to the connection."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // The status is checked twice, here from the kind alone and below from the exception
        // raised, so the two ways to reach it cannot drift apart.
        EXPECT_EQ(tallyra::api::errorReply(c.error.kind()).status, c.status);
        try {
            // The reply leaves as one of two exception types, and which one arrives decides what
            // can be checked: ServiceFailure carries a cause, RequestRefused a content type.
            tallyra::api::raiseReply(c.error);
        } catch (const ServiceFailure& e) {
            EXPECT_EQ(e.status(), c.status);
            EXPECT_EQ(e.what(), c.body);
            EXPECT_EQ(e.cause(), c.cause);
            // The exception is not asked for a content type, so this checks the row itself: only
            // rows that expect JSON may arrive as a ServiceFailure.
            EXPECT_EQ(c.contentType, "application/json; charset=utf-8"); // as the host sends it
        } catch (const RequestRefused& e) {
            EXPECT_EQ(e.status(), c.status);
            EXPECT_EQ(e.what(), c.body);
            EXPECT_EQ(e.contentType(), c.contentType);
            // This type is not asked for a cause, so a row that expects one must not end up here.
            EXPECT_TRUE(c.cause.empty());
        }
    }
    // The changed price is tested outside the table because a row stores a plain OperationError by
    // value, which has no room for the extra price.
    try {
        tallyra::api::raiseReply(
            tallyra::core::PriceChangedError("O preço foi alterado para 1.234,50.", 1234.5));
    } catch (const RequestRefused& e) {
        EXPECT_EQ(e.status(), 409);
        EXPECT_EQ(e.contentType(), "application/json; charset=utf-8");
        // The price goes out twice: formatted for people in the message, 1.234,50, and as the
        // plain JSON number 1234.5 for the client to use. Both sides are C strings, so
        // EXPECT_STREQ compares their characters where EXPECT_EQ would compare pointers.
        EXPECT_STREQ(e.what(),
                     "{\"MENSAGEM\": \"O preço foi alterado para 1.234,50.\", \"PRECOVENDA\": "
                     "1234.5}");
    }
}

} // namespace
