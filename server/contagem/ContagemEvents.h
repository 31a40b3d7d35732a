#pragma once

#include "server/core/QuantityLimit.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tallyra::db {
class Connection;
}

namespace tallyra::events {

class ContagemStore;
class DatabaseSession;
struct ContagemAplicada;
struct ContagemSessao;
struct Leitura;
struct LeituraListada;
struct LeituraRegistrada;
struct ProdutoNaContagem;
struct QuadroContagem;
struct TotaisContagem;
struct UltimaLeitura;

// The stock count's operations, run on the database session: the handhelds' (any signed-in
// user: the open count, an entry, an undo, their own entries) and the managers' (open, the
// figures, the report, apply, cancel; exigirGerente first). Refusals raise OperationError
// with a Portuguese text; the database's errors pass as DbError.
class ContagemEvents final {
public:
    explicit ContagemEvents(DatabaseSession& session);
    ContagemEvents(const ContagemEvents&) = delete;
    ContagemEvents& operator=(const ContagemEvents&) = delete;

    // The names of the managers among the service's users (their lines come from
    // [Gerentes]); may change while the service runs.
    void setGerentes(std::vector<std::string> names);
    bool isGerente(const std::string& user) const;
    // The largest quantity one entry may carry ([Servico] QuantidadeMaxima=).
    void setQuantityLimit(double limit) { m_quantityLimit.set(limit); }
    const QuantityLimit& quantityLimit() const { return m_quantityLimit; }

    // Refuses (NotAllowed) anyone who does not manage counts.
    void exigirGerente(const std::string& usuario) const;

    // Registers a handheld's entry, together with the entries of other handhelds arriving
    // meanwhile; an unknown code or barcode is NotFound.
    LeituraRegistrada registrar(const Leitura& leitura);
    // Undoes the entry `idOperacao` of `usuario`, made in count `idContagem` (0: not said).
    ProdutoNaContagem desfazer(const std::string& idOperacao, const std::string& usuario,
                               std::int64_t idContagem);
    // The page `pagina` (from 1) of the entries `usuario` made in the open count.
    std::vector<LeituraListada> listar(const std::string& usuario, std::int64_t pagina);
    // Before an apply of count `id` that takes entries still: refuses (Conflict) while a
    // counter's handheld was not heard from since its latest entry (see semNoticias).
    void recusarSemNoticias(std::int64_t id);

    // A request of `usuario` from `cliente` (a handheld) reached the service; `leitura` when it
    // was a count entry or undo. Every request of the service is told here.
    void ouvido(const std::string& usuario, const std::string& cliente, bool leitura);
    // The counters of session `id` whose handheld has not been heard from since their latest
    // entry reached the service: a handheld out of the network may hold entries made after it,
    // which an apply now would leave out. A handheld is heard from by any request after that
    // entry (its queue sends whatever waits as soon as it reaches the service). Kept in this
    // process's memory: after a restart, or for entries that went through another server on
    // the same database, every counter is taken as not heard from, which only asks more.
    std::vector<UltimaLeitura> semNoticias(std::int64_t id);
    // "ana (última leitura recebida em 17/12/2026 10:02:11), bia (…)".
    static std::string nomesSemNoticias(const std::vector<UltimaLeitura>& contadores);

    // The count as a whole, for the managers' requests and the server's own window, on the
    // database session, as `usuario` from `cliente`.
    std::optional<ContagemSessao> aberta();
    ContagemSessao abrir(const std::string& nome, bool cega, const std::string& usuario);
    std::pair<ContagemSessao, TotaisContagem> totais(std::int64_t id);
    QuadroContagem quadro(std::int64_t id, bool comNaoContados);
    ContagemAplicada aplicar(std::int64_t id, bool zerarNaoContados, const std::string& usuario,
                             const std::string& cliente);
    void cancelar(std::int64_t id, const std::string& usuario);

    // The id of the count open as this service last saw it (0: none), without asking the
    // database: kept by every look at the open count and by every open, apply and cancel made
    // here; empty before the first. Safe from any thread; every reply carries it, so a handheld
    // learns of a change with whatever it asks next.
    std::optional<std::int64_t> abertaConhecida() const;

private:
    // Runs `work(store)` as a job of the session, once the count's tables are known to exist
    // in the database now connected.
    template <class F> auto withStore(F&& work);

    // An entry waiting on its request's thread to be registered.
    struct EntradaPendente;
    // Registers `leitura` together with the entries of other handhelds that arrived meanwhile.
    void registrarJunto(const std::shared_ptr<EntradaPendente>& entrada);
    // In a job: registers every entry waiting, one commit for all when they are several.
    void registrarPendentes(ContagemStore& store);

    // After a look at the open count, or a change of it.
    void lembrarAberta(const std::optional<ContagemSessao>& aberta);

    DatabaseSession& m_session;
    std::atomic<std::int64_t> m_abertaConhecida{-1};
    QuantityLimit m_quantityLimit;
    mutable std::mutex m_gerentesLock;
    std::vector<std::string> m_gerentes;
    // In jobs only: the connection (DatabaseSession::connections) the tables were checked on.
    unsigned m_tablesCheckedOn = 0;

    // Per user and handheld address: whether the latest request was a count entry or undo.
    std::mutex m_ouvidosLock;
    std::map<std::pair<std::string, std::string>, bool> m_ouvidos;

    std::mutex m_pendentesLock;
    std::condition_variable m_pendenteFeita;
    std::vector<std::shared_ptr<EntradaPendente>> m_pendentes;
};

} // namespace tallyra::events
