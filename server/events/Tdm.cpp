#include "server/events/Tdm.h"

#include "server/db/DbError.h"
#include "server/db/Query.h"
#include "server/db/Transaction.h"
#include "server/events/ConnectionDefaults.h"
#include "server/events/Journal.h"
#include "server/events/JsonSerializer.h"
#include "server/events/ListingStatement.h"
#include "server/service/ParamSet.h"
#include "server/text/Numbers.h"

#include <cctype>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>

namespace tallyra::events {

using tallyra::db::Query;
using tallyra::service::DataMode;
using tallyra::service::EventDefinition;
using tallyra::service::ParamSet;

Tdm::Tdm() {
    const ConnectionDefaults defaults = ConnectionDefaults::load();
    Conn.params().set("DriverID", defaults.driverId);
    Conn.params().set("Database", defaults.database);
    Conn.params().set("User_Name", defaults.userName);
    Conn.params().set("Password", defaults.password);
}

void Tdm::connect(const std::vector<std::pair<std::string, std::string>>& values) {
    m_queue.run([&] {
        for (const auto& [name, value] : values)
            Conn.params().set(name, value);
        Conn.close();
        Conn.open();
        m_journalState = JournalState::Unknown;
        journalReady();
    });
}

std::vector<EventDefinition> Tdm::events() {
    auto bind = [this](void (Tdm::*method)(const ParamSet&, std::string&)) {
        return [this, method](const ParamSet& params, std::string& result) {
            (this->*method)(params, result);
        };
    };
    return {
        {"listarProduto",
         DataMode::Raw,
         {"termo_busca", "camerabarras", "pagina"},
         bind(&Tdm::DWEventsEventslistarProdutoReplyEvent)},
        {"AlterarQtde", DataMode::Dataware, {}, bind(&Tdm::DWEventsEventsAlterarQtdeReplyEvent)},
        {"AlterarPreco", DataMode::Dataware, {}, bind(&Tdm::DWEventsEventsAlterarPrecoReplyEvent)},
    };
}

// In every handler the query lives inside the queued job, so it is closed and freed while the
// connection is still the job's.

void Tdm::DWEventsEventslistarProdutoReplyEvent(const ParamSet& params, std::string& result) {
    result = m_queue.run([&] {
        Query qry(Conn);
        buildListingStatement(qry, params);
        return serializeQuery(qry);
    });
}

namespace {

// The operation id a handheld sends with a change (a UUID), checked before it is used.
std::string operationId(const ParamSet& params) {
    if (!params.contains("ID_OPERACAO"))
        return {};
    const std::string id = params.asText("ID_OPERACAO");
    bool wellFormed = id.size() == 36;
    for (std::size_t i = 0; wellFormed && i < id.size(); ++i)
        wellFormed = (i == 8 || i == 13 || i == 18 || i == 23)
                         ? id[i] == '-'
                         : std::isxdigit(static_cast<unsigned char>(id[i]));
    if (!id.empty() && !wellFormed)
        throw tallyra::service::RequestRefused(400, "ID_OPERACAO inválido: " + id +
                                                        " (esperado um UUID)");
    return id;
}

// The column's value for the product, in the transaction; nothing when there is no such product.
std::optional<double> productValue(tallyra::db::Connection& conn, tallyra::db::Transaction& tx,
                                   const char* column, const std::string& codigo) {
    Query q(conn, tx);
    q.addLine(std::string("SELECT ") + column + " FROM PRODUTO WHERE CODIGO = :CODIGO");
    q.setText("CODIGO", codigo);
    q.open();
    if (!q.next())
        return std::nullopt;
    return q.value(0).isNull ? 0.0 : q.value(0).number;
}

// An operation id already recorded: the same change again is answered as done, another change
// under the same id is the client's fault.
bool alreadyDone(const std::optional<JournalEntry>& recorded, const JournalEntry& change) {
    if (!recorded)
        return false;
    if (recorded->codigo != change.codigo || recorded->tipo != change.tipo ||
        recorded->valor != change.valor)
        throw tallyra::service::RequestRefused(
            409, "ID_OPERACAO " + change.idOperacao +
                     " já foi usado em outra alteração; nada foi alterado.");
    return true;
}

// Runs a change's transaction again when another server got in first: it changed the same
// row (the transaction was rolled back and is simply redone), or recorded the same operation
// id (the repeat then finds it and changes nothing).
template <class Change> auto runAgainOnConflict(Change change) -> decltype(change()) {
    constexpr int kAttempts = 20;
    for (int attempt = 1;; ++attempt) {
        try {
            return change();
        } catch (const tallyra::db::DbError& e) {
            const bool again = e.updateConflict() || journal::isRepeatedOperation(e);
            if (!again || attempt == kAttempts)
                throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(attempt));
        }
    }
}

} // namespace

bool Tdm::journalReady() {
    if (m_journalState == JournalState::Unknown) {
        try {
            journal::ensure(Conn);
            m_journalState = JournalState::Ready;
            m_journalProblem.clear();
        } catch (const tallyra::db::DbError& e) {
            if (e.connectionLost() || !Conn.isOpen())
                throw; // not known yet: asked again with the next change
            m_journalState = JournalState::Unavailable;
            m_journalProblem = std::string("O diário de movimentações não pôde ser criado no "
                                           "banco (") +
                               e.what() + "). O serviço funciona sem ele.";
        }
    }
    return m_journalState == JournalState::Ready;
}

std::vector<JournalEntry> Tdm::latestJournal(int count) {
    return m_queue.run([&] {
        return journalReady() ? journal::latest(Conn, count) : std::vector<JournalEntry>{};
    });
}

void Tdm::setJournalListener(std::function<void(const JournalEntry&)> listener) {
    m_queue.run([&] { m_journalListener = std::move(listener); });
}

void Tdm::journalCsv(const std::string& from, const std::string& to, std::ostream& out) {
    m_queue.run([&] { journal::writeCsv(Conn, from, to, out); });
}

std::string Tdm::journalProblem() const {
    return m_queue.run([&] { return m_journalProblem; });
}

void Tdm::DWEventsEventsAlterarQtdeReplyEvent(const ParamSet& params, std::string& result) {
    // A quantity or stock that is not a number is refused with the conversion's own text,
    // before anything reaches the database. The stock sent is still required and checked,
    // though the booking no longer depends on it.
    const double qtde = tallyra::text::parseDecimal(params.asText("QTDE"));
    tallyra::text::parseDecimal(params.asText("QTD_ATUAL"));
    const std::string movimento = params.asText("MOVIMENTO");
    const std::string id = operationId(params);

    result = m_queue.run([&] {
        return runAgainOnConflict([&] { return bookMovement(params, qtde, movimento, id); });
    });
}

std::string Tdm::bookMovement(const ParamSet& params, double qtde, const std::string& movimento,
                              const std::string& id) {
    const bool journaled = journalReady();
    std::optional<JournalEntry> recorded;
    tallyra::db::Transaction tx(Conn);
    Query qry(Conn, tx);
    try {
        double delta = 0;
        bool known = true;
        if (movimento == "ENTRADA")
            delta = qtde;
        else if (movimento == "SAIDA")
            delta = -qtde;
        else
            known = false;

        if (known) {
            const std::string codigo = params.asText("CODIGO");
            JournalEntry change{params.user(), params.clientAddress(), codigo,       movimento,
                                qtde,          std::nullopt,           std::nullopt, id};
            const bool done =
                journaled && !id.empty() && alreadyDone(journal::find(Conn, tx, id), change);
            if (!done) {
                if (journaled)
                    change.antes = productValue(Conn, tx, "QTD_ATUAL", codigo);
                // The movement is applied to the stock as stored, in one statement: a sale at
                // the till or another handheld's booking since this handheld listed the
                // product is kept, and concurrent bookings add up exactly.
                qry.clearSql();
                qry.addLine("UPDATE PRODUTO SET QTD_ATUAL = COALESCE(QTD_ATUAL, 0) + :DELTA");
                qry.addLine("WHERE CODIGO=:CODIGO");
                qry.setText("CODIGO", codigo);
                qry.setDouble("DELTA", delta);
                qry.execute();
                if (recordChange(tx, change, "QTD_ATUAL"))
                    recorded = change;
            }
            qry.close();
            qry.clearSql();
            qry.addLine("SELECT * FROM PRODUTO");
            qry.addLine("WHERE CODIGO=:CODIGO");
            qry.setText("CODIGO", codigo);
            qry.open();
        }
    } catch (const tallyra::service::RequestRefused&) {
        throw;
    } catch (const tallyra::db::DbError& e) {
        if (journal::isRepeatedOperation(e) || e.updateConflict())
            throw; // the whole change runs again
        // Dropped on purpose: the serialisation below answers for the query's state (with no
        // statement, or an update, it cannot be opened and the request fails with that error).
        qry.close();
    } catch (const std::exception&) {
        qry.close();
    }
    std::string reply = serializeQuery(qry);
    qry.close();
    tx.commit();
    if (recorded && m_journalListener)
        m_journalListener(*recorded);
    return reply;
}

void Tdm::DWEventsEventsAlterarPrecoReplyEvent(const ParamSet& params, std::string& result) {
    const std::string id = operationId(params);
    m_queue.run([&] { runAgainOnConflict([&] { setPrice(params, id); }); });
    (void)result; // left empty: the reply carries the default OK result
}

void Tdm::setPrice(const ParamSet& params, const std::string& id) {
    const bool journaled = journalReady();
    const std::string codigo = params.asText("CODIGO");
    if (!params.contains("PRECOVENDA"))
        throw std::runtime_error("Invalid RESTDWParam");
    const double preco = params.asNumber("PRECOVENDA");
    tallyra::db::Transaction tx(Conn);
    JournalEntry change{params.user(), params.clientAddress(), codigo,       "PRECO",
                        preco,         std::nullopt,           std::nullopt, id};
    if (journaled && !id.empty() && alreadyDone(journal::find(Conn, tx, id), change))
        return;
    if (journaled)
        change.antes = productValue(Conn, tx, "PR_VENDA", codigo);
    Query qry(Conn, tx);
    qry.addLine("UPDATE PRODUTO SET PR_VENDA = :PRECOVENDA");
    qry.addLine("WHERE CODIGO = :CODIGO");
    qry.setText("CODIGO", codigo);
    qry.setDouble("PRECOVENDA", preco);
    qry.execute();
    const bool recorded = recordChange(tx, change, "PR_VENDA");
    tx.commit();
    if (recorded && m_journalListener)
        m_journalListener(change);
}

bool Tdm::recordChange(tallyra::db::Transaction& tx, JournalEntry& change, const char* column) {
    // No value before: the journal is off, or there is no such product and nothing changed.
    if (!change.antes)
        return false;
    change.depois = productValue(Conn, tx, column, change.codigo);
    journal::record(Conn, tx, change);
    return true;
}

} // namespace tallyra::events
