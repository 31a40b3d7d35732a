/*
 * Serves the stock-count requests: handlers check their parameters, work on a ContagemStore in a
 * database job, and reply in JSON, or CSV for the report. Store access goes through withStore(),
 * which first makes sure the tables exist on the current connection. New entries take a longer
 * path: they queue in a shared list, one job records all that are waiting, and the requests are
 * then woken with their own results. Memory also keeps the last known open session and the latest
 * contact from each user and device, which decides who is named as silent before an apply.
 */
#include "server/events/ContagemEvents.h"

#include "server/db/Connection.h"
#include "server/db/DbError.h"
#include "server/events/ContagemCsv.h"
#include "server/events/ContagemStore.h"
#include "server/events/DatabaseFailure.h"
#include "server/events/DatabaseSession.h"
#include "server/events/JsonSerializer.h"
#include "server/events/MomentoFeito.h"
#include "server/events/OperationId.h"
#include "server/events/RunAgainOnConflict.h"
#include "server/service/ParamSet.h"
#include "server/text/Excerpt.h"
#include "server/text/Numbers.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>
#include <sstream>

namespace tallyra::events {

using tallyra::db::Connection;
using tallyra::service::DataMode;
using tallyra::service::EventDefinition;
using tallyra::service::ParamSet;
using tallyra::service::RequestRefused;

namespace {

// These limits count characters, not bytes, through characters(). The refusal texts repeat the
// numbers, so a limit and its message change together.
constexpr std::size_t kMaxLocal = 40;
constexpr std::size_t kMaxNome = 100;
constexpr std::size_t kMaxCodigoLido = 60;

// A JSON object written field by field: {"NAME": value, ...}. Texts travel as UTF-8, with
// only what JSON requires escaped.
class JsonObject {
public:
    JsonObject& text(const char* name, const std::string& value) {
        key(name);
        m_out += '"';
        for (const char c : value) {
            // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass the test
            // below 0x20 without this cast.
            const auto byte = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                m_out += '\\';
                m_out += c;
            } else if (byte < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
                m_out += escaped;
            } else {
                m_out += c;
            }
        }
        m_out += '"';
        return *this;
    }
    JsonObject& number(const char* name, double value) {
        key(name);
        m_out += formatNumber(value);
        return *this;
    }
    JsonObject& integer(const char* name, std::int64_t value) {
        key(name);
        m_out += std::to_string(value);
        return *this;
    }
    JsonObject& boolean(const char* name, bool value) {
        key(name);
        m_out += value ? "true" : "false";
        return *this;
    }
    // The text is inserted unescaped and unchecked, so it must already be one complete JSON value,
    // such as the result of jsonArray().
    JsonObject& raw(const char* name, const std::string& json) {
        key(name);
        m_out += json;
        return *this;
    }
    // The braces are added to a copy and not stored, so more fields can follow after a call. An
    // object without fields gives {}.
    std::string str() const { return "{" + m_out + "}"; }

private:
    void key(const char* name) {
        // Empty output means this is the first field, the only one without a comma before it.
        if (!m_out.empty())
            m_out += ", ";
        m_out += '"';
        m_out += name;
        m_out += "\": ";
    }
    std::string m_out;
};

std::string jsonArray(const std::vector<std::string>& objects) {
    std::string out = "[";
    for (std::size_t i = 0; i < objects.size(); ++i)
        out += (i ? ", " : "") + objects[i];
    return out + "]";
}

// Tabs, line ends, NUL and the like: nothing a person types into a place or a name.
bool hasControlCharacters(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): "ção" has 5 bytes and counts
// as 3.
std::size_t characters(const std::string& utf8) {
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// A 0/1 field; empty reads as 0.
bool flag(const ParamSet& params, const char* name) {
    const std::string value = params.asText(name);
    if (value.empty() || value == "0")
        return false;
    if (value == "1")
        return true;
    throw RequestRefused(400,
                         std::string(name) + " deve ser 0 ou 1: " + tallyra::text::excerpt(value));
}

// A session id; 0 when the field is empty and `required` is false.
std::int64_t sessionId(const ParamSet& params, bool required) {
    const std::string value = params.asText("ID");
    if (value.empty() && !required)
        return 0;
    if (value.empty())
        throw RequestRefused(400, "Informe o ID da contagem.");
    // Eighteen digits always fit in 64 bits, so std::stoll cannot overflow; the || below also
    // keeps it from running on text that failed this test. Signs and spaces are refused with the
    // rest.
    const bool digits = value.size() <= 18 && std::all_of(value.begin(), value.end(), [](char c) {
                            return c >= '0' && c <= '9';
                        });
    if (!digits || std::stoll(value) == 0)
        throw RequestRefused(400, "ID da contagem inválido: " + tallyra::text::excerpt(value));
    return std::stoll(value);
}

// ID_CONTAGEM: the count a handheld made a change in; 0 when an older handheld did not say.
std::int64_t countOfChange(const ParamSet& params) {
    const std::string value = params.asText("ID_CONTAGEM");
    if (value.empty())
        return 0;
    // Same bounds as in sessionId(). A sent 0 is refused because 0 already stands for a handheld
    // that named no count.
    const bool digits = value.size() <= 18 && std::all_of(value.begin(), value.end(), [](char c) {
                            return c >= '0' && c <= '9';
                        });
    if (!digits || std::stoll(value) == 0)
        throw RequestRefused(400, "ID_CONTAGEM inválido: " + tallyra::text::excerpt(value));
    return std::stoll(value);
}

JsonObject sessionJson(const ContagemSessao& s) {
    JsonObject json;
    json.integer("ID", s.id).text("NOME", s.nome).boolean("CEGA", s.cega);
    return json;
}

// A product's count after an entry; in a blind session without what was counted or expected.
JsonObject productJson(const ProdutoNaContagem& p) {
    JsonObject json;
    json.integer("CODIGO", p.codigo).text("DESCRICAO", p.descricao).number("MEU", p.meu);
    if (!p.cega)
        json.number("CONTADO", p.contado).number("ESPERADO", p.esperado);
    return json;
}

// Everyone's count of the product by user, for the handheld's "Contado: 12 (ana 8, bia 4)";
// left out of a blind session's replies like CONTADO.
JsonObject& withCountByUser(JsonObject& json, const ProdutoNaContagem& p) {
    // The field is added to the caller's own object and the same reference comes back, so a blind
    // session's object is simply returned untouched.
    if (p.cega)
        return json;
    std::vector<std::string> users;
    for (const auto& [usuario, qtde] : p.porUsuario)
        users.push_back(JsonObject().text("USUARIO", usuario).number("QTDE", qtde).str());
    return json.raw("CONTADO_POR", jsonArray(users));
}

Leitura readEntry(const ParamSet& params, const QuantityLimit& limit) {
    Leitura l;
    const std::string codigo = params.asText("CODIGO");
    l.codBarra = params.asText("CODBARRA");
    // Equal emptiness means both fields were sent or neither was, and in both cases nothing says
    // which one names the product.
    if (codigo.empty() == l.codBarra.empty())
        throw RequestRefused(400, "Informe CODIGO ou CODBARRA (um dos dois).");
    if (!codigo.empty()) {
        // With or without zero padding: "000015" is product 15.
        const bool digits =
            std::all_of(codigo.begin(), codigo.end(), [](char c) { return c >= '0' && c <= '9'; });
        // Padding is skipped before the length is judged: in "000015" the first significant digit
        // is at 4, so 6 - 4 = 2 digits count towards the 18. npos with digits only means all
        // zeros, which becomes code 0 and is refused below.
        const std::size_t significant = codigo.find_first_not_of('0');
        if (!digits || (significant != std::string::npos && codigo.size() - significant > 18))
            throw RequestRefused(400, "CODIGO inválido: " + tallyra::text::excerpt(codigo));
        l.codigo = significant == std::string::npos ? 0 : std::stoll(codigo.substr(significant));
        // Code 0 is the catalogue's row of what is not listed, not a product on a shelf.
        if (*l.codigo == 0)
            throw RequestRefused(404, "Código " + codigo + " não encontrado.");
        l.codigoLido = codigo;
    } else {
        if (characters(l.codBarra) > kMaxCodigoLido)
            throw RequestRefused(400, "CODBARRA com mais de 60 caracteres.");
        l.codigoLido = l.codBarra;
    }
    const std::string qtde = params.asText("QTDE");
    if (qtde.empty())
        throw RequestRefused(400, "Informe QTDE.");
    // Text that is not a number is the caller's mistake, so the parser's runtime_error is turned
    // into a 400 here.
    try {
        l.qtde = tallyra::text::parseDecimal(qtde);
    } catch (const std::runtime_error&) {
        throw RequestRefused(400, "QTDE inválida: " + tallyra::text::excerpt(qtde));
    }
    // Zero passes, so a product can be entered as counted with none found.
    if (l.qtde < 0)
        throw RequestRefused(400, "QTDE não pode ser negativa: " + tallyra::text::excerpt(qtde));
    limit.check(l.qtde, qtde);
    l.local = params.asText("LOCAL");
    if (hasControlCharacters(l.local))
        throw RequestRefused(400, "LOCAL com caracteres de controle.");
    if (characters(l.local) > kMaxLocal)
        throw RequestRefused(400, "LOCAL com mais de 40 caracteres.");
    // The operation id is required because DesfazerContagem() names the entry to undo by it.
    l.idOperacao = operationId(params);
    if (l.idOperacao.empty())
        throw RequestRefused(400, "Informe ID_OPERACAO (um UUID).");
    l.usuario = params.user();
    l.cliente = params.clientAddress();
    // Stays an empty string when momentoFeito() yields no moment.
    l.feitoEm = momentoFeito(params, std::time(nullptr)).value_or(std::string());
    l.idContagem = countOfChange(params);
    return l;
}

} // namespace

ContagemEvents::ContagemEvents(DatabaseSession& session)
    : m_session(session) {}

// Ties request names to methods of this object. The handlers keep `this`, so the object must
// outlive the definitions returned here.
std::vector<EventDefinition> ContagemEvents::events() {
    auto bind = [this](void (ContagemEvents::*method)(const ParamSet&, std::string&)) {
        // A database that cannot be reached is 503, as for a service that is not there.
        return [this, method](const ParamSet& params, std::string& result) {
            hidingDatabaseErrors([&] { (this->*method)(params, result); }, 500, 503);
        };
    };
    std::vector<EventDefinition> events{
        {"contagemAberta", DataMode::Raw, {}, bind(&ContagemEvents::contagemAberta)},
        {"RegistrarContagem",
         DataMode::Raw,
         {"CODIGO", "CODBARRA", "QTDE", "LOCAL", "ID_OPERACAO", "ID_CONTAGEM"},
         bind(&ContagemEvents::RegistrarContagem)},
        {"DesfazerContagem",
         DataMode::Raw,
         {"ID_OPERACAO", "ID_CONTAGEM"},
         bind(&ContagemEvents::DesfazerContagem)},
        {"listarContagem", DataMode::Raw, {"pagina"}, bind(&ContagemEvents::listarContagem)},
        {"contagemAbrir", DataMode::Raw, {"NOME", "CEGA"}, bind(&ContagemEvents::contagemAbrir)},
        {"contagemSituacao", DataMode::Raw, {"ID"}, bind(&ContagemEvents::contagemSituacao)},
        {"contagemRelatorio",
         DataMode::Csv,
         {"ID", "NAO_CONTADOS"},
         bind(&ContagemEvents::contagemRelatorio)},
        {"contagemAplicar",
         DataMode::Raw,
         {"ID", "ZERAR_NAO_CONTADOS", "SEM_AGUARDAR"},
         bind(&ContagemEvents::contagemAplicar)},
        {"contagemCancelar", DataMode::Raw, {"ID"}, bind(&ContagemEvents::contagemCancelar)},
        {"contagemSemNoticias", DataMode::Raw, {"ID"}, bind(&ContagemEvents::contagemSemNoticias)},
    };
    // Set in one loop over the finished list, so an event added above gets it without further
    // thought.
    for (EventDefinition& e : events)
        e.postOnly = true;
    return events;
}

void ContagemEvents::setGerentes(std::vector<std::string> names) {
    // The list can be replaced while requests are being checked against it, so both sides take
    // this lock.
    std::lock_guard lock(m_gerentesLock);
    m_gerentes = std::move(names);
}

// The comparison is exact, including upper and lower case. With an empty list nobody is a manager.
bool ContagemEvents::isGerente(const std::string& user) const {
    std::lock_guard lock(m_gerentesLock);
    return std::find(m_gerentes.begin(), m_gerentes.end(), user) != m_gerentes.end();
}

// The manager-only handlers call this before reading their other parameters, so other users get
// the 403 whatever else they sent.
void ContagemEvents::requireGerente(const ParamSet& params) const {
    if (!isGerente(params.user()))
        throw RequestRefused(403, "Operação permitida somente a gerentes.");
}

// Runs `work` with a store on the session's connection and returns its result. The tables are
// checked on the first use and again whenever connections() differs from the remembered number, as
// the database behind a new connection may not have them.
template <class F> auto ContagemEvents::withStore(F&& work) {
    return m_session.run([&](Connection& connection) {
        if (m_tablesCheckedOn == 0 || m_tablesCheckedOn != m_session.connections()) {
            try {
                // The journal first: the count adds its session's column to it.
                m_session.journalReady();
                ContagemStore::ensure(connection);
            } catch (const tallyra::db::DbError& e) {
                // A lost connection keeps its DbError type, which the wrapper made in events()
                // needs to tell an unreachable database (503) from other failures (500). Only a
                // failure on a connection still open gets the message about the tables.
                if (e.connectionLost() || !connection.isOpen())
                    throw;
                throw tallyra::service::ServiceFailure(
                    500, "As tabelas da contagem não puderam ser criadas no banco.", e.what());
            }
            // Noted only after ensure() succeeded, so a failed check is tried again by the next
            // call.
            m_tablesCheckedOn = m_session.connections();
        }
        ContagemStore store(connection);
        return work(store);
    });
}

// One request's entry and its outcome, shared between the waiting request and the job that records
// it. The job fills registrada or recusa before setting feita under the lock, so the request may
// read them without the lock once it has seen feita.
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
    // Kept instead of thrown at once: another request's job may already have taken this entry, and
    // then that job's outcome is the answer, not this failure.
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
        // Still in the list means no job took it. It is removed under the lock before the error
        // goes out, or a later job would record an entry whose request was already told it failed.
        if (mine != m_pendentes.end()) {
            m_pendentes.erase(mine);
            std::rethrow_exception(falha);
        }
    }
    // Also reached after a failure when some job did take the entry. The condition is tested
    // before sleeping, so a notification sent before this point is not missed.
    m_pendenteFeita.wait(lock, [&] { return entrada->feita; });
}

// Takes all waiting entries, records them and marks them done. An entry that was taken must reach
// feita, or its request would wait for ever; failures while recording are therefore stored in
// recusa instead of leaving this method.
void ContagemEvents::registrarPendentes(ContagemStore& store) {
    std::vector<std::shared_ptr<EntradaPendente>> lote;
    {
        // The lock covers only the swap, so new requests can queue for the next job while this one
        // is busy with the database.
        std::lock_guard lock(m_pendentesLock);
        lote.swap(m_pendentes);
    }
    // Normal when an earlier job already took the entry this job was asked for.
    if (lote.empty())
        return;
    // Records one entry by itself and keeps its exception in it, so that in a loop one refusal
    // does not stop the entries after it.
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
            // Results are matched to entries by position: registros[i] answers leituras[i], so the
            // lot must keep the order of lote.
            std::vector<RegistroNoLote> registros = store.registrarLote(leituras);
            for (std::size_t i = 0; i < lote.size(); ++i) {
                lote[i]->registrada = std::move(registros[i].registrada);
                // A single entry can be refused while the others are registered; its request finds
                // the reason here.
                lote[i]->recusa = registros[i].recusa;
            }
        } catch (const tallyra::db::DbError&) {
            // Nothing of the lot was kept (another server changed a row it needed, or an
            // operation id arrived there too): each entry on its own, as it would have been.
            for (const auto& e : lote)
                alone(*e);
        } catch (...) {
            // Other kinds of failure are not tried again one by one; the whole lot shares the same
            // exception.
            for (const auto& e : lote)
                e->recusa = std::current_exception();
        }
    }
    // The outcomes are complete before this lock is taken, so whoever sees feita also sees them.
    // All waiters are woken because they share one condition variable and each looks only for its
    // own entry.
    std::lock_guard lock(m_pendentesLock);
    for (const auto& e : lote)
        e->feita = true;
    m_pendenteFeita.notify_all();
}

void ContagemEvents::contagemAberta(const ParamSet& params, std::string& result) {
    // Asks the database and, on the way, refreshes the remembered open session. With none open the
    // reply is {}.
    const auto sessao = aberta();
    // Whether this user manages counts: a blind count hides the stock from everyone else's
    // screens.
    result =
        sessao ? sessionJson(*sessao).boolean("GERENTE", isGerente(params.user())).str() : "{}";
}

void ContagemEvents::RegistrarContagem(const ParamSet& params, std::string& result) {
    const Leitura leitura = readEntry(params, m_quantityLimit);
    auto entrada = std::make_shared<EntradaPendente>(leitura);
    // Blocks until the entry has been decided, whether by this request's own job or by another's.
    registrarJunto(entrada);
    // Tested first because registrada is dereferenced below and holds nothing when recording
    // threw.
    if (entrada->recusa)
        std::rethrow_exception(entrada->recusa);
    const LeituraRegistrada& registered = *entrada->registrada;
    // An unknown product comes back as a result, not as an exception, and becomes a 404 only here.
    if (registered.desconhecido)
        throw RequestRefused(
            404, leitura.codigo ? "Código " + leitura.codigoLido + " não encontrado."
                                : "Código de barras " + leitura.codigoLido + " não encontrado.");
    std::vector<std::string> who;
    for (const ContagemPor& por : registered.produto.jaContadoPor)
        who.push_back(JsonObject().text("USUARIO", por.usuario).text("LOCAL", por.local).str());
    JsonObject json = productJson(registered.produto);
    json.raw("JA_CONTADO_POR", jsonArray(who));
    result = withCountByUser(json, registered.produto).str();
}

void ContagemEvents::DesfazerContagem(const ParamSet& params, std::string& result) {
    const std::string id = operationId(params);
    if (id.empty())
        throw RequestRefused(400, "Informe ID_OPERACAO (um UUID).");
    const std::int64_t idContagem = countOfChange(params);
    // An undo does not join the shared lot: it runs in a job of its own, with the user and the
    // count passed along for the store to judge.
    const ProdutoNaContagem produto = withStore([&](ContagemStore& store) {
        return runAgainOnConflict([&] { return store.desfazer(id, params.user(), idContagem); });
    });
    JsonObject json = productJson(produto);
    json.text("ID_OPERACAO", id).boolean("DESFEITA", true);
    result = withCountByUser(json, produto).str();
}

void ContagemEvents::listarContagem(const ParamSet& params, std::string& result) {
    const std::string pagina = params.asText("pagina");
    std::int64_t page = 1;
    if (!pagina.empty()) {
        try {
            // No page means 1, and zero or negative pages are raised to 1: "-3" lists page 1. Only
            // text that is not a whole number is refused.
            page = std::max<std::int64_t>(1, tallyra::text::parseInteger(pagina));
        } catch (const std::runtime_error&) {
            throw RequestRefused(400, "pagina inválida: " + pagina);
        }
    }
    const auto entries =
        withStore([&](ContagemStore& store) { return store.listar(params.user(), page); });
    std::vector<std::string> rows;
    for (const LeituraListada& e : entries)
        rows.push_back(JsonObject()
                           .text("ID_OPERACAO", e.idOperacao)
                           .integer("CODIGO", e.codigo)
                           .text("DESCRICAO", e.descricao)
                           .number("QTDE", e.qtde)
                           .text("LOCAL", e.local)
                           .text("HORA", e.hora)
                           .boolean("DESFEITA", e.desfeita)
                           .str());
    result = jsonArray(rows);
}

void ContagemEvents::contagemAbrir(const ParamSet& params, std::string& result) {
    requireGerente(params);
    const bool cega = flag(params, "CEGA");
    // The name is checked inside abrir(), and the reply describes the session the store returned.
    result = sessionJson(abrir(params.asText("NOME"), cega, params.user())).str();
}

void ContagemEvents::contagemSituacao(const ParamSet& params, std::string& result) {
    requireGerente(params);
    // The ID may be left out; the store then receives 0, and the ID in the reply tells which
    // session was reported.
    const std::int64_t id = sessionId(params, false);
    const auto [s, t] = totais(id);
    result = sessionJson(s)
                 .text("SITUACAO", s.situacao)
                 .text("ABERTA_EM", s.abertaEm)
                 .text("ABERTA_POR", s.abertaPor)
                 .text("ENCERRADA_EM", s.encerradaEm)
                 .text("ENCERRADA_POR", s.encerradaPor)
                 .integer("PRODUTOS_CONTADOS", t.produtosContados)
                 .integer("PRODUTOS_CATALOGO", t.produtosCatalogo)
                 .integer("LEITURAS", t.leituras)
                 .integer("CONTADORES", t.contadores)
                 .integer("PRODUTOS_COM_DIFERENCA", t.comDiferenca)
                 .number("VALOR_DIFERENCAS", t.valorSobra + t.valorFalta)
                 .number("VALOR_SOBRA", t.valorSobra)
                 .number("VALOR_FALTA", t.valorFalta)
                 .integer("MOVIMENTADOS", t.movimentados)
                 .integer("CODIGOS_DESCONHECIDOS", t.desconhecidos)
                 .str();
}

void ContagemEvents::contagemRelatorio(const ParamSet& params, std::string& result) {
    requireGerente(params);
    const std::int64_t id = sessionId(params, false);
    const bool naoContados = flag(params, "NAO_CONTADOS");
    const QuadroContagem quadro =
        withStore([&](ContagemStore& store) { return store.quadro(id, naoContados); });
    // The data was fetched inside the database job; the CSV is written after it, so the session is
    // not held up by the formatting.
    std::ostringstream out;
    writeContagemCsv(quadro, out);
    result = out.str();
}

void ContagemEvents::contagemAplicar(const ParamSet& params, std::string& result) {
    requireGerente(params);
    // The ID is required here, unlike in the report: a change to the stock must name its count.
    const std::int64_t id = sessionId(params, true);
    const bool zerar = flag(params, "ZERAR_NAO_CONTADOS");
    // Entries still held by a handheld out of the network would be refused after the apply:
    // the manager is asked first (SEM_AGUARDAR=1 applies all the same).
    // Asked only of a count that takes entries; any other answers as the apply does.
    if (!flag(params, "SEM_AGUARDAR") &&
        withStore([&](ContagemStore& store) { return store.sessao(id).situacao; }) == "ABERTA") {
        // These lookups and aplicar() are separate database jobs, so an entry can still arrive
        // between them. The list is a question to the manager, not a lock on the count.
        const std::vector<UltimaLeitura> silenciosos = semNoticias(id);
        if (!silenciosos.empty())
            throw RequestRefused(
                409,
                "Coletores sem notícias desde a última leitura: " + nomesSemNoticias(silenciosos) +
                    ". Eles podem guardar leituras feitas sem rede que ainda não chegaram e "
                    "ficariam de fora. Aplique quando eles voltarem à rede, ou confirme "
                    "para aplicar assim mesmo (SEM_AGUARDAR=1).");
    }
    // Reached with no silent handheld, with SEM_AGUARDAR=1, or with a count that is not open,
    // which the store then answers for.
    const ContagemAplicada applied = aplicar(id, zerar, params.user(), params.clientAddress());
    result = JsonObject()
                 .integer("ID", id)
                 .integer("PRODUTOS_ALTERADOS", applied.alterados)
                 .integer("PRODUTOS_CONFIRMADOS", applied.confirmados)
                 .integer("PRODUTOS_ZERADOS", applied.zerados)
                 .number("VALOR_SOBRA", applied.valorSobra)
                 .number("VALOR_FALTA", applied.valorFalta)
                 .str();
}

void ContagemEvents::contagemCancelar(const ParamSet& params, std::string& result) {
    requireGerente(params);
    const std::int64_t id = sessionId(params, true);
    cancelar(id, params.user());
    // The state is written as a constant because a cancel that did not go through has already
    // thrown.
    result = JsonObject().integer("ID", id).text("SITUACAO", "CANCELADA").str();
}

void ContagemEvents::contagemSemNoticias(const ParamSet& params, std::string& result) {
    requireGerente(params);
    const std::int64_t id = sessionId(params, true);
    // The same list contagemAplicar() asks about, so a screen can show it beforehand without
    // applying anything.
    const std::vector<UltimaLeitura> silenciosos = semNoticias(id);
    result = JsonObject()
                 .integer("ID", id)
                 .integer("QUANTOS", static_cast<std::int64_t>(silenciosos.size()))
                 .text("CONTADORES", nomesSemNoticias(silenciosos))
                 .str();
}

// Keeps only the latest contact of each user and device: true for an entry, false for anything
// else. A later false overwrites the true and takes the pair off the list of semNoticias().
void ContagemEvents::ouvido(const std::string& usuario, const std::string& cliente, bool leitura) {
    std::lock_guard lock(m_ouvidosLock);
    m_ouvidos[{usuario, cliente}] = leitura;
}

// Starts from the last entries in the database and drops the pairs whose latest contact was
// something other than an entry. If ana's device sends an entry and then another request, it is
// dropped; if the entry was the last thing heard, it stays. A pair missing from memory, as after a
// restart, stays too.
std::vector<UltimaLeitura> ContagemEvents::semNoticias(std::int64_t id) {
    std::vector<UltimaLeitura> ultimas =
        withStore([&](ContagemStore& store) { return store.ultimasLeituras(id); });
    // Taken after the store has answered, so ouvido() does not wait for a database query.
    std::lock_guard lock(m_ouvidosLock);
    std::erase_if(ultimas, [&](const UltimaLeitura& u) {
        const auto it = m_ouvidos.find({u.usuario, u.cliente});
        return it != m_ouvidos.end() && !it->second;
    });
    return ultimas;
}

// Joins one item per element with commas, so a user listed with two devices appears twice. An
// empty list gives an empty text.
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

// Called after the open session was read, opened, applied or cancelled, so the remembered id
// follows what this object last saw in the database.
void ContagemEvents::lembrarAberta(const std::optional<ContagemSessao>& aberta) {
    // Relaxed order is enough because the id stands alone: no other data is published through it.
    m_abertaConhecida.store(aberta ? aberta->id : 0, std::memory_order_relaxed);
}

// Has three answers: nullopt while nothing has been learned yet, 0 when no session is open,
// otherwise the open session's id. It reads memory only, so it can lag behind a change made by
// another server.
std::optional<std::int64_t> ContagemEvents::abertaConhecida() const {
    const std::int64_t id = m_abertaConhecida.load(std::memory_order_relaxed);
    return id < 0 ? std::nullopt : std::optional<std::int64_t>(id);
}

// The checks on the name sit here and not in contagemAbrir(), so they hold for other callers of
// this method as well.
ContagemSessao ContagemEvents::abrir(const std::string& nome, bool cega,
                                     const std::string& usuario) {
    if (nome.empty())
        throw RequestRefused(400, "Informe o NOME da contagem.");
    if (characters(nome) > kMaxNome)
        throw RequestRefused(400, "NOME com mais de 100 caracteres.");
    if (hasControlCharacters(nome))
        throw RequestRefused(400, "NOME com caracteres de controle.");
    ContagemSessao aberta = withStore([&](ContagemStore& store) {
        return runAgainOnConflict([&] { return store.abrir(nome, cega, usuario); });
    });
    // Remembered only after the store succeeded; a refused opening leaves the former id in place.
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
        // withStore() calls journalReady() without looking at its answer. Here the answer counts:
        // without the journal the apply is refused before the store is asked to change anything.
        if (!m_session.journalReady())
            throw RequestRefused(409, "O diário de movimentações não está disponível no banco; "
                                      "a contagem não pode ser aplicada.");
        // Only the apply is repeated on a conflict. The notice to the journal's readers stays
        // outside, so it goes out once and only after success.
        const ContagemAplicada done = runAgainOnConflict(
            [&] { return store.aplicar(id, zerarNaoContados, usuario, cliente); });
        // The journal's readers are told once for the whole apply: they read the journal again.
        m_session.journaled(JournalEntry{
            usuario, cliente, {}, "CONTAGEM", 0, std::nullopt, std::nullopt, {}, {}, {}});
        // Read back from the store instead of assuming that no session is open now.
        lembrarAberta(store.aberta());
        return done;
    });
}

void ContagemEvents::cancelar(std::int64_t id, const std::string& usuario) {
    withStore([&](ContagemStore& store) {
        runAgainOnConflict([&] { store.cancelar(id, usuario); });
        // Runs after the cancel in the same job; if the cancel throws, the remembered id is left
        // alone.
        lembrarAberta(store.aberta());
        return 0;
    });
}

} // namespace tallyra::events
