#pragma once

#include "server/service/BrowserRoute.h"

#include <vector>

namespace tallyra::events {
class DatabaseSession;
}

namespace tallyra::console {

// "Movimentações" in the console: the journal of changes a window at a time, newest first,
// narrowed by period, person, product and kind, and the same filter as the journal's CSV.
//   GET /console/api/movimentacoes      de, ate (AAAA-MM-DD or dd/mm/aaaa), pessoa, produto (a
//       code, or a part of the description), tipo (ENTRADA, SAIDA, PRECO, CONTAGEM), antes (the
//       id of the oldest row the page holds: the next window), quantos (1 to 500, 100)
//       -> {"movimentacoes": [...], "mais": bool, "problema": text}
//   GET /console/api/movimentacoes.csv  the same fields (antes and quantos aside), every row
class MovimentacoesConsole final {
public:
    explicit MovimentacoesConsole(tallyra::events::DatabaseSession& session);

    std::vector<tallyra::service::BrowserRoute> routes();

    tallyra::service::BrowserReply listar(const tallyra::service::BrowserRequest& request);
    tallyra::service::BrowserReply csv(const tallyra::service::BrowserRequest& request);

    static constexpr int kJanela = 100;
    static constexpr int kJanelaMaxima = 500;

private:
    tallyra::events::DatabaseSession& m_session;
};

} // namespace tallyra::console
