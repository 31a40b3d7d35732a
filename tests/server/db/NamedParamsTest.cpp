#include "server/db/NamedParams.h"

#include <gtest/gtest.h>

using tallyra::db::toPositional;

TEST(NamedParams, ReplacesNamesInOrderAndSkipsQuotesAndComments) {
    const auto p = toPositional("UPDATE PRODUTO SET PR_VENDA = :precovenda\n"
                                "WHERE CODIGO = :CODIGO AND X = ':NAO' AND \"A:B\" = 1 "
                                "-- :COMENTARIO\n/* :BLOCO */ AND Y = :Codigo");
    EXPECT_EQ(p.sql, "UPDATE PRODUTO SET PR_VENDA = ?\n"
                     "WHERE CODIGO = ? AND X = ':NAO' AND \"A:B\" = 1 "
                     "-- :COMENTARIO\n/* :BLOCO */ AND Y = ?");
    EXPECT_EQ(p.names, (std::vector<std::string>{"PRECOVENDA", "CODIGO", "CODIGO"}));
}

TEST(NamedParams, DoubledQuoteStaysInsideLiteral) {
    const auto p = toPositional("SELECT 'it''s :X' FROM RDB$DATABASE WHERE 1 = :Y");
    EXPECT_EQ(p.sql, "SELECT 'it''s :X' FROM RDB$DATABASE WHERE 1 = ?");
    EXPECT_EQ(p.names, std::vector<std::string>{"Y"});
}
