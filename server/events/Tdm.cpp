#include "server/events/Tdm.h"

#include "server/db/Connection.h"
#include "server/db/DbError.h"
#include "server/db/Query.h"
#include "server/db/Transaction.h"
#include "server/events/DatabaseFailure.h"
#include "server/events/DatabaseSession.h"
#include "server/events/Journal.h"
#include "server/events/JsonSerializer.h"
#include "server/events/MomentoFeito.h"
#include "server/events/OperationId.h"
#include "server/events/ProductListings.h"
#include "server/events/RunAgainOnConflict.h"
#include "server/service/ParamSet.h"
#include "server/text/CaseInsensitive.h"
#include "server/text/Excerpt.h"
#include "server/text/Numbers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <optional>
#include <stdexcept>

namespace tallyra::events {

using tallyra::db::Connection;
using tallyra::db::Query;
using tallyra::service::DataMode;
using tallyra::service::EventDefinition;
using tallyra::service::ParamSet;

Tdm::Tdm(DatabaseSession& session)
    : m_session(session) {}

Tdm::Tdm(DatabaseSession& session, ProductListings& listings)
    : m_session(session)
    , m_listings(&listings) {}

std::vector<EventDefinition> Tdm::events() {
    auto bind = [this](void (Tdm::*method)(const ParamSet&, std::string&)) {
        // Any failure of the three is answered 500; a database error with a text of ours.
        return [this, method](const ParamSet& params, std::string& result) {
            hidingDatabaseErrors([&] { (this->*method)(params, result); }, 500);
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
    if (m_listings) {
        result = m_listings->list(params);
        return;
    }
    result = m_session.run(
        [&](Connection& connection) { return ProductListings::page(connection, params, nullptr); });
}

namespace {

// The column's value for the product, in the transaction; nothing when there is no such product.
std::optional<double> productValue(Connection& connection, tallyra::db::Transaction& tx,
                                   const char* column, const std::string& codigo) {
    Query q(connection, tx);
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

// Journals a change made in `tx` with the column's value after it, when its value before was
// read (the journal is kept and the product exists). True when recorded.
bool recordChange(Connection& connection, tallyra::db::Transaction& tx, JournalEntry& change,
                  const char* column) {
    // No value before: the journal is off, or there is no such product and nothing changed.
    if (!change.antes)
        return false;
    change.depois = productValue(connection, tx, column, change.codigo);
    journal::record(connection, tx, change);
    return true;
}

// What a booking that fails answers, whatever went wrong in it. The handhelds show these
// texts as they come, and they are the texts bookings have always failed with: the reply used
// to be written from the booking's query whatever state a failure left it in, so a failure
// before the update ended on a query holding no statement and one at or after the update on
// the update statement read as rows. Both texts are kept, word for word.
constexpr const char* kFailedBeforeUpdate = "A consulta não contém instrução SQL";
constexpr const char* kFailedUpdate = "A instrução não retorna um conjunto de resultados";

enum class Stage { BeforeUpdate, Update };

// Runs one stage of a booking and answers its failure with the stage's text. Refusals of the
// request keep their own status and text, and conflicts with another server pass on so that
// the whole booking runs again. A connection lost during the update keeps its own error: the
// reply never had a steady text for it (writing it attached the database again first).
template <class Step> auto bookingStage(Stage stage, Step step) -> decltype(step()) {
    const char* failed = stage == Stage::BeforeUpdate ? kFailedBeforeUpdate : kFailedUpdate;
    try {
        return step();
    } catch (const tallyra::service::RequestRefused&) {
        throw;
    } catch (const tallyra::db::DbError& e) {
        if (journal::isRepeatedOperation(e) || e.updateConflict())
            throw;
        if (stage == Stage::Update && e.connectionLost())
            throw;
        throw std::runtime_error(failed);
    } catch (const std::exception&) {
        throw std::runtime_error(failed);
    }
}

// The largest sale price taken: far above any shop's price, well within the column's range.
constexpr double kMaxPrice = 1e9;

// A product code as the handhelds send it: digits only ("000015"), never a number in another
// form ("1e3", "308.4") that the database would read as some other product. A request without
// CODIGO keeps its known text.
std::string productCode(const ParamSet& params) {
    const std::string codigo = params.asText("CODIGO");
    const bool digits = !codigo.empty() && std::all_of(codigo.begin(), codigo.end(),
                                                       [](char c) { return c >= '0' && c <= '9'; });
    const std::size_t significant = codigo.find_first_not_of('0');
    if (!digits || (significant != std::string::npos && codigo.size() - significant > 18))
        throw std::runtime_error("CODIGO inválido: " + tallyra::text::excerpt(codigo) +
                                 " (somente dígitos).");
    return codigo;
}

[[noreturn]] void refuseUnknownProduct(const std::string& codigo) {
    throw tallyra::service::RequestRefused(404, "Produto " + codigo + " não encontrado.");
}

// PRECOVENDA: a number, neither empty nor null (which used to store a price of 0), nor
// negative, nor larger than a price can be.
double salePrice(const ParamSet& params) {
    if (!params.contains("PRECOVENDA"))
        throw std::runtime_error("Invalid RESTDWParam");
    const std::string text = params.asText("PRECOVENDA");
    if (text.empty() || tallyra::text::equalsIgnoreCase(text, "null"))
        throw std::runtime_error("Informe PRECOVENDA: um preço vazio não é aceito.");
    const double preco = params.asNumber("PRECOVENDA");
    if (preco < 0)
        throw std::runtime_error(
            "PRECOVENDA não pode ser negativo: " + tallyra::text::excerpt(text) + ".");
    if (!std::isfinite(preco) || preco > kMaxPrice)
        throw std::runtime_error("PRECOVENDA " + tallyra::text::excerpt(text) +
                                 " acima do limite de " + brazilianNumber(kMaxPrice) + ".");
    return preco;
}

// PRECO_ANTERIOR, the price the handheld's person saw, in either decimal form; nothing when
// the request has none (handhelds that do not send it change the price as before).
std::optional<double> previousPrice(const ParamSet& params) {
    if (!params.contains("PRECO_ANTERIOR"))
        return std::nullopt;
    const std::string text = params.asText("PRECO_ANTERIOR");
    if (text.empty())
        return std::nullopt;
    try {
        return tallyra::text::parseDecimal(text);
    } catch (const std::runtime_error&) {
        throw tallyra::service::RequestRefused(400, "PRECO_ANTERIOR inválido: " +
                                                        tallyra::text::excerpt(text));
    }
}

// A price as a Brazilian reads it: two decimals after a comma, thousands grouped by dots
// (13,50; 1.234,50).
std::string brazilianPrice(double value) {
    char digits[64];
    std::snprintf(digits, sizeof digits, "%.2f", value < 0 ? -value : value);
    std::string text(digits);
    const std::size_t dot = text.find('.');
    std::string whole = text.substr(0, dot);
    const std::string cents = text.substr(dot + 1);
    for (int i = static_cast<int>(whole.size()) - 3; i > 0; i -= 3)
        whole.insert(static_cast<std::size_t>(i), ".");
    return (value < 0 && text != "0.00" ? "-" : "") + whole + "," + cents;
}

bool sameCents(double a, double b) {
    return std::llround(a * 100) == std::llround(b * 100);
}

// The handheld's person changed a price they saw as `seen`; when the product holds another
// price now (changed at the back office, or by another handheld while this one was offline),
// the change is refused with 409 and the price held, unless it already is the new one.
void refuseIfPriceMoved(const std::optional<double>& stored, double seen, double wanted) {
    if (!stored || sameCents(*stored, seen) || sameCents(*stored, wanted))
        return;
    std::string body = "{\"MENSAGEM\": \"O preço foi alterado para " + brazilianPrice(*stored) +
                       ".\", \"PRECOVENDA\": " + formatNumber(*stored) + "}";
    throw tallyra::service::RequestRefused(409, body, "application/json; charset=utf-8");
}

} // namespace

void Tdm::DWEventsEventsAlterarQtdeReplyEvent(const ParamSet& params, std::string& result) {
    // A quantity or stock that is not a number is refused with the conversion's own text,
    // before anything reaches the database. The stock sent is still required and checked,
    // though the booking no longer depends on it.
    const std::string qtdeText = params.asText("QTDE");
    const double qtde = tallyra::text::parseDecimal(qtdeText);
    tallyra::text::parseDecimal(params.asText("QTD_ATUAL"));
    m_quantityLimit.check(qtde, qtdeText);
    // A code in another form than digits fails as any booking failing before its update.
    if (params.contains("CODIGO")) {
        try {
            productCode(params);
        } catch (const std::runtime_error&) {
            throw std::runtime_error(kFailedBeforeUpdate);
        }
    }
    const std::string movimento = params.asText("MOVIMENTO");
    const std::string id = operationId(params);

    result = m_session.run([&](Connection& connection) {
        return runAgainOnConflict(
            [&] { return bookMovement(connection, params, qtde, movimento, id); });
    });
}

std::string Tdm::bookMovement(Connection& connection, const ParamSet& params, double qtde,
                              const std::string& movimento, const std::string& id) {
    const bool journaled = m_session.journalReady();
    tallyra::db::Transaction tx(connection);
    double delta = 0;
    if (movimento == "ENTRADA")
        delta = qtde;
    else if (movimento == "SAIDA")
        delta = -qtde;
    else
        throw std::runtime_error(kFailedBeforeUpdate);

    JournalEntry change;
    const bool done = bookingStage(Stage::BeforeUpdate, [&] {
        change = {params.user(),
                  params.clientAddress(),
                  params.asText("CODIGO"),
                  movimento,
                  qtde,
                  std::nullopt,
                  std::nullopt,
                  id,
                  {},
                  {}};
        change.feitoEm = momentoFeito(params, std::time(nullptr)).value_or(std::string());
        if (!journaled)
            return false;
        if (!id.empty() && alreadyDone(journal::find(connection, tx, id), change))
            return true;
        change.antes = productValue(connection, tx, "QTD_ATUAL", change.codigo);
        return false;
    });
    const bool recorded = !done && bookingStage(Stage::Update, [&] {
        // The movement is applied to the stock as stored, in one statement: a sale at the till
        // or another handheld's booking since this handheld listed the product is kept, and
        // concurrent bookings add up exactly.
        Query update(connection, tx);
        update.addLine("UPDATE PRODUTO SET QTD_ATUAL = COALESCE(QTD_ATUAL, 0) + :DELTA");
        update.addLine("WHERE CODIGO=:CODIGO");
        update.setText("CODIGO", change.codigo);
        update.setDouble("DELTA", delta);
        update.execute();
        return recordChange(connection, tx, change, "QTD_ATUAL");
    });

    Query readBack(connection, tx);
    readBack.addLine("SELECT * FROM PRODUTO");
    readBack.addLine("WHERE CODIGO=:CODIGO");
    readBack.setText("CODIGO", change.codigo);
    readBack.open();
    std::string reply = serializeQuery(readBack);
    readBack.close();
    if (reply == "[]")
        refuseUnknownProduct(change.codigo); // nothing was changed: the transaction goes back
    tx.commit();
    if (recorded)
        m_session.journaled(change);
    return reply;
}

void Tdm::DWEventsEventsAlterarPrecoReplyEvent(const ParamSet& params, std::string& result) {
    const std::string id = operationId(params);
    m_session.run([&](Connection& connection) {
        try {
            runAgainOnConflict([&] { setPrice(connection, params, id); });
        } catch (const tallyra::db::DbError& e) {
            // The price is bounded before it gets here: a value that does not fit is the code,
            // beyond the range of the code column, which is no product's code. (The engine may
            // say so at the lookup or, with the statement kept prepared, at a later statement.)
            if (!e.valueOutOfRange())
                throw;
            refuseUnknownProduct(productCode(params));
        }
    });
    (void)result; // left empty: the reply carries the default OK result
}

void Tdm::setPrice(Connection& connection, const ParamSet& params, const std::string& id) {
    const bool journaled = m_session.journalReady();
    if (!params.contains("CODIGO"))
        throw std::runtime_error("Invalid RESTDWParam");
    const std::string codigo = productCode(params);
    const double preco = salePrice(params);
    const std::optional<double> anterior = previousPrice(params);
    tallyra::db::Transaction tx(connection);
    JournalEntry change{params.user(), params.clientAddress(), codigo, "PRECO", preco,
                        std::nullopt,  std::nullopt,           id,     {},      {}};
    change.feitoEm = momentoFeito(params, std::time(nullptr)).value_or(std::string());
    if (journaled && !id.empty() && alreadyDone(journal::find(connection, tx, id), change))
        return;
    std::optional<double> stored;
    try {
        stored = productValue(connection, tx, "PR_VENDA", codigo);
    } catch (const tallyra::db::DbError& e) {
        // A code beyond the range of the code column is no product's code.
        if (!e.valueOutOfRange())
            throw;
    }
    if (!stored)
        refuseUnknownProduct(codigo);
    if (anterior)
        refuseIfPriceMoved(stored, *anterior, preco);
    if (journaled)
        change.antes = stored;
    Query qry(connection, tx);
    qry.addLine("UPDATE PRODUTO SET PR_VENDA = :PRECOVENDA");
    qry.addLine("WHERE CODIGO = :CODIGO");
    qry.setText("CODIGO", codigo);
    qry.setDouble("PRECOVENDA", preco);
    qry.execute();
    const bool recorded = recordChange(connection, tx, change, "PR_VENDA");
    tx.commit();
    if (recorded)
        m_session.journaled(change);
}

} // namespace tallyra::events
