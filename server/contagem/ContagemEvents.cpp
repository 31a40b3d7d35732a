#include "server/contagem/ContagemEvents.h"

#include "server/contagem/ContagemStore.h"
#include "server/core/OperationError.h"
#include "server/db/Connection.h"
#include "server/db/DbError.h"
#include "server/session/DatabaseSession.h"
#include "server/session/RunAgainOnConflict.h"
#include "server/text/Utf8.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>

namespace tallyra::events {

using tallyra::core::ErrorKind;
using tallyra::core::OperationError;
using tallyra::db::Connection;

namespace {

constexpr std::size_t kMaxNome = 100;

} // namespace

ContagemEvents::ContagemEvents(DatabaseSession& session)
    : m_session(session) {}

void ContagemEvents::setGerentes(std::vector<std::string> names) {
    std::lock_guard lock(m_gerentesLock);
    m_gerentes = std::move(names);
}

bool ContagemEvents::isGerente(const std::string& user) const {
    std::lock_guard lock(m_gerentesLock);
    return std::find(m_gerentes.begin(), m_gerentes.end(), user) != m_gerentes.end();
}

void ContagemEvents::exigirGerente(const std::string& usuario) const {
    if (!isGerente(usuario))
        throw OperationError(ErrorKind::NotAllowed, "Operação permitida somente a gerentes.");
}

template <class F> auto ContagemEvents::withStore(F&& work) {
    return m_session.run([&](Connection& connection) {
        if (m_tablesCheckedOn == 0 || m_tablesCheckedOn != m_session.connections()) {
            try {
                // The journal first: the count adds its session's column to it.
                m_session.journalReady();
                ContagemStore::ensure(connection);
            } catch (const tallyra::db::DbError& e) {
                if (e.connectionLost() || !connection.isOpen())
                    throw;
                throw OperationError(ErrorKind::DatabaseFailed,
                                     "As tabelas da contagem não puderam ser criadas no banco.",
                                     e.what());
            }
            m_tablesCheckedOn = m_session.connections();
        }
        ContagemStore store(connection);
        return work(store);
    });
}

struct ContagemEvents::EntradaPendente {
    explicit EntradaPendente(Leitura l)
        : leitura(std::move(l)) {}
    const Leitura leitura;
    std::optional<LeituraRegistrada> registrada;
    std::exception_ptr recusa;
    bool feita = false; // under m_pendentesLock
};

// Entries of several handhelds arriving together would each wait for a commit of their own,
// and with forced writes each commit waits for the disk. Each request leaves its entry in the
// list and asks for a job; the first job to run takes every entry waiting by then and commits
// them at once, and the jobs of the entries it took find nothing left to do.
void ContagemEvents::registrarJunto(const std::shared_ptr<EntradaPendente>& entrada) {
    {
        std::lock_guard lock(m_pendentesLock);
        m_pendentes.push_back(entrada);
    }
    std::exception_ptr falha;
    try {
        withStore([&](ContagemStore& store) { registrarPendentes(store); });
    } catch (...) {
        falha = std::current_exception();
    }
    std::unique_lock lock(m_pendentesLock);
    if (falha) {
        // Not taken by any job (no connection, the tables could not be made): it answers
        // with what its own job met.
        const auto mine = std::find(m_pendentes.begin(), m_pendentes.end(), entrada);
        if (mine != m_pendentes.end()) {
            m_pendentes.erase(mine);
            std::rethrow_exception(falha);
        }
    }
    m_pendenteFeita.wait(lock, [&] { return entrada->feita; });
}

void ContagemEvents::registrarPendentes(ContagemStore& store) {
    std::vector<std::shared_ptr<EntradaPendente>> lote;
    {
        std::lock_guard lock(m_pendentesLock);
        lote.swap(m_pendentes);
    }
    if (lote.empty())
        return;
    const auto alone = [&](EntradaPendente& e) {
        try {
            e.registrada = runAgainOnConflict([&] { return store.registrar(e.leitura); });
        } catch (...) {
            e.recusa = std::current_exception();
        }
    };
    if (lote.size() == 1) {
        alone(*lote.front());
    } else {
        std::vector<Leitura> leituras;
        leituras.reserve(lote.size());
        for (const auto& e : lote)
            leituras.push_back(e->leitura);
        try {
            std::vector<RegistroNoLote> registros = store.registrarLote(leituras);
            for (std::size_t i = 0; i < lote.size(); ++i) {
                lote[i]->registrada = std::move(registros[i].registrada);
                lote[i]->recusa = registros[i].recusa;
            }
        } catch (const tallyra::db::DbError&) {
            // Nothing of the lot was kept (another server changed a row it needed, or an
            // operation id arrived there too): each entry on its own, as it would have been.
            for (const auto& e : lote)
                alone(*e);
        } catch (...) {
            for (const auto& e : lote)
                e->recusa = std::current_exception();
        }
    }
    std::lock_guard lock(m_pendentesLock);
    for (const auto& e : lote)
        e->feita = true;
    m_pendenteFeita.notify_all();
}

LeituraRegistrada ContagemEvents::registrar(const Leitura& leitura) {
    auto entrada = std::make_shared<EntradaPendente>(leitura);
    registrarJunto(entrada);
    if (entrada->recusa)
        std::rethrow_exception(entrada->recusa);
    if (entrada->registrada->desconhecido)
        throw OperationError(ErrorKind::NotFound,
                             leitura.codigo
                                 ? "Código " + leitura.codigoLido + " não encontrado."
                                 : "Código de barras " + leitura.codigoLido + " não encontrado.");
    return *entrada->registrada;
}

ProdutoNaContagem ContagemEvents::desfazer(const std::string& idOperacao,
                                           const std::string& usuario, std::int64_t idContagem) {
    return withStore([&](ContagemStore& store) {
        return runAgainOnConflict([&] { return store.desfazer(idOperacao, usuario, idContagem); });
    });
}

std::vector<LeituraListada> ContagemEvents::listar(const std::string& usuario,
                                                   std::int64_t pagina) {
    return withStore([&](ContagemStore& store) { return store.listar(usuario, pagina); });
}

void ContagemEvents::recusarSemNoticias(std::int64_t id) {
    // Entries still held by a handheld out of the network would be refused after the apply:
    // the manager is asked first. Asked only of a count that takes entries; any other answers
    // as the apply does.
    if (withStore([&](ContagemStore& store) { return store.sessao(id).situacao; }) != "ABERTA")
        return;
    const std::vector<UltimaLeitura> silenciosos = semNoticias(id);
    if (!silenciosos.empty())
        throw OperationError(
            ErrorKind::Conflict,
            "Coletores sem notícias desde a última leitura: " + nomesSemNoticias(silenciosos) +
                ". Eles podem guardar leituras feitas sem rede que ainda não chegaram e "
                "ficariam de fora. Aplique quando eles voltarem à rede, ou confirme "
                "para aplicar assim mesmo (SEM_AGUARDAR=1).");
}

void ContagemEvents::ouvido(const std::string& usuario, const std::string& cliente, bool leitura) {
    std::lock_guard lock(m_ouvidosLock);
    m_ouvidos[{usuario, cliente}] = leitura;
}

std::vector<UltimaLeitura> ContagemEvents::semNoticias(std::int64_t id) {
    std::vector<UltimaLeitura> ultimas =
        withStore([&](ContagemStore& store) { return store.ultimasLeituras(id); });
    std::lock_guard lock(m_ouvidosLock);
    std::erase_if(ultimas, [&](const UltimaLeitura& u) {
        const auto it = m_ouvidos.find({u.usuario, u.cliente});
        return it != m_ouvidos.end() && !it->second;
    });
    return ultimas;
}

std::string ContagemEvents::nomesSemNoticias(const std::vector<UltimaLeitura>& contadores) {
    std::string nomes;
    for (const UltimaLeitura& u : contadores)
        nomes += (nomes.empty() ? "" : ", ") + u.usuario + " (última leitura recebida em " +
                 u.recebidaEm + ")";
    return nomes;
}

std::optional<ContagemSessao> ContagemEvents::aberta() {
    auto sessao = withStore([](ContagemStore& store) { return store.aberta(); });
    lembrarAberta(sessao);
    return sessao;
}

void ContagemEvents::lembrarAberta(const std::optional<ContagemSessao>& aberta) {
    m_abertaConhecida.store(aberta ? aberta->id : 0, std::memory_order_relaxed);
}

std::optional<std::int64_t> ContagemEvents::abertaConhecida() const {
    const std::int64_t id = m_abertaConhecida.load(std::memory_order_relaxed);
    return id < 0 ? std::nullopt : std::optional<std::int64_t>(id);
}

ContagemSessao ContagemEvents::abrir(const std::string& nome, bool cega,
                                     const std::string& usuario) {
    if (nome.empty())
        throw OperationError(ErrorKind::InvalidInput, "Informe o NOME da contagem.");
    if (tallyra::text::utf8Characters(nome) > kMaxNome)
        throw OperationError(ErrorKind::InvalidInput, "NOME com mais de 100 caracteres.");
    if (tallyra::text::hasControlCharacters(nome))
        throw OperationError(ErrorKind::InvalidInput, "NOME com caracteres de controle.");
    ContagemSessao aberta = withStore([&](ContagemStore& store) {
        return runAgainOnConflict([&] { return store.abrir(nome, cega, usuario); });
    });
    lembrarAberta(aberta);
    return aberta;
}

std::pair<ContagemSessao, TotaisContagem> ContagemEvents::totais(std::int64_t id) {
    return withStore([&](ContagemStore& store) { return store.totais(id); });
}

QuadroContagem ContagemEvents::quadro(std::int64_t id, bool comNaoContados) {
    return withStore([&](ContagemStore& store) { return store.quadro(id, comNaoContados); });
}

ContagemAplicada ContagemEvents::aplicar(std::int64_t id, bool zerarNaoContados,
                                         const std::string& usuario, const std::string& cliente) {
    return withStore([&](ContagemStore& store) {
        if (!m_session.journalReady())
            throw OperationError(ErrorKind::Conflict,
                                 "O diário de movimentações não está disponível no banco; "
                                 "a contagem não pode ser aplicada.");
        const ContagemAplicada done = runAgainOnConflict(
            [&] { return store.aplicar(id, zerarNaoContados, usuario, cliente); });
        // The journal's readers are told once for the whole apply: they read the journal again.
        m_session.journaled(JournalEntry{
            usuario, cliente, {}, "CONTAGEM", 0, std::nullopt, std::nullopt, {}, {}, {}});
        lembrarAberta(store.aberta());
        return done;
    });
}

void ContagemEvents::cancelar(std::int64_t id, const std::string& usuario) {
    withStore([&](ContagemStore& store) {
        runAgainOnConflict([&] { store.cancelar(id, usuario); });
        lembrarAberta(store.aberta());
        return 0;
    });
}

} // namespace tallyra::events
