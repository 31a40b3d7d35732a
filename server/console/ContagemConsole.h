#pragma once

#include "server/db/ConnectionParams.h"
#include "server/service/BrowserRoute.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tallyra::events {
class ContagemEvents;
class LeitorPainel;
} // namespace tallyra::events

namespace tallyra::console {

// The stock count managed from a browser: the routes behind the console's "Contagem" page and
// its printable report. The page keeps the whole catalogue (sent once, column by column) and
// asks every 1,5 s for what changed since the mark it holds; the figures and the rows are read
// on a read-only connection of their own, as the window reads them, so a large count never
// holds up the handhelds' entries. Opening, applying and cancelling go through the count's
// operations on the service's session, as the person signed in; every route asks first that
// the person manages counts, and refuses with the handhelds' texts and statuses.
class ContagemConsole final {
public:
    // `params`: the database's connection parameters, asked when the reader first connects
    // (they are known once the service read its settings).
    ContagemConsole(tallyra::events::ContagemEvents& contagem,
                    std::function<tallyra::db::ConnectionParams()> params);
    ~ContagemConsole();
    ContagemConsole(const ContagemConsole&) = delete;
    ContagemConsole& operator=(const ContagemConsole&) = delete;

    // Every route below at its path under /console/api/.
    std::vector<tallyra::service::BrowserRoute> routes();

    // GET contagem/catalogo (ID: a count; empty: the open one): {"SESSAO": null} when none
    // is open; else the count, its figures, its mark and every product of the catalogue with
    // the count's columns (see docs/console.md); PRIMEIRAS=N (1 to 1000): only the first N
    // rows in code order, read without the rest of the catalogue.
    tallyra::service::BrowserReply catalogo(const tallyra::service::BrowserRequest& request);
    // GET contagem/mudancas (ID, the mark's ITEM, DESFEITAS, DESCONHECIDOS, MOVIMENTO,
    // SITUACAO; MOVIMENTADOS=1 for the counted products whose stock moved): {"MUDOU": false}
    // and the mark when nothing changed; else the mark, the figures and the changed rows.
    tallyra::service::BrowserReply mudancas(const tallyra::service::BrowserRequest& request);
    // GET contagens: every count, the latest first.
    tallyra::service::BrowserReply contagens(const tallyra::service::BrowserRequest& request);
    // GET contagem/aplicar (ID): the apply's confirmation figures.
    tallyra::service::BrowserReply previa(const tallyra::service::BrowserRequest& request);
    // GET contagem/csv (ID, NAO_CONTADOS): the count's CSV, as a download.
    tallyra::service::BrowserReply csv(const tallyra::service::BrowserRequest& request);
    // GET contagem/relatorio (ID): the "Relatório de contagem" as its words and figures.
    tallyra::service::BrowserReply relatorio(const tallyra::service::BrowserRequest& request);
    // POST contagem/abrir (NOME, CEGA), contagem/aplicar (ID, ZERAR_NAO_CONTADOS,
    // SEM_AGUARDAR), contagem/cancelar (ID).
    tallyra::service::BrowserReply abrir(const tallyra::service::BrowserRequest& request);
    tallyra::service::BrowserReply aplicar(const tallyra::service::BrowserRequest& request);
    tallyra::service::BrowserReply cancelar(const tallyra::service::BrowserRequest& request);

private:
    // The reader, connected on first use.
    tallyra::events::LeitorPainel& leitor();

    tallyra::events::ContagemEvents& m_contagem;
    std::function<tallyra::db::ConnectionParams()> m_params;
    std::mutex m_leitorLock;
    std::unique_ptr<tallyra::events::LeitorPainel> m_leitor;
};

} // namespace tallyra::console
