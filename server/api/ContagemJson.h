#pragma once

#include "server/json/JsonObject.h"

namespace tallyra::events {
struct ContagemSessao;
struct TotaisContagem;
} // namespace tallyra::events

namespace tallyra::api {

// The count as the managers' operations write it, in the order their replies have always had:
// who it is (ID, NOME, CEGA), where it stands (SITUACAO and who opened and closed it when), and
// its figures (the names of contagemSituacao). The handhelds' operations and the console both
// write these, so the two never name a figure differently.
tallyra::json::JsonObject& writeSessao(tallyra::json::JsonObject& json,
                                       const tallyra::events::ContagemSessao& s);
tallyra::json::JsonObject& writeSituacao(tallyra::json::JsonObject& json,
                                         const tallyra::events::ContagemSessao& s);
tallyra::json::JsonObject& writeTotais(tallyra::json::JsonObject& json,
                                       const tallyra::events::TotaisContagem& t);

} // namespace tallyra::api
