#include "server/products/Tdm.h"

#include "server/core/MomentoFeito.h"
#include "server/core/OperationError.h"
#include "server/db/Connection.h"
#include "server/db/DbError.h"
#include "server/db/Query.h"
#include "server/db/Transaction.h"
#include "server/journal/Journal.h"
#include "server/products/ProductListings.h"
#include "server/session/DatabaseSession.h"
#include "server/session/RunAgainOnConflict.h"
#include "server/text/Excerpt.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <optional>
#include <stdexcept>

namespace tallyra::events {

using tallyra::core::ErrorKind;
using tallyra::core::OperationError;
using tallyra::db::Connection;
using tallyra::db::Query;
using tallyra::db::ResultRows;

Tdm::Tdm(DatabaseSession& session)
    : m_session(session) {}

Tdm::Tdm(DatabaseSession& session, ProductListings& listings)
    : m_session(session)
    , m_listings(&listings) {}

// In every operation the query lives inside the queued job, so it is closed and freed while
// the connection is still the job's.

ResultRows Tdm::listarProduto(const ListingRequest& request) {
    if (m_listings)
        return m_listings->list(request);
    return m_session.run([&](Connection& connection) {
        return ProductListings::page(connection, request, nullptr);
    });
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
        throw OperationError(ErrorKind::Conflict,
                             "ID_OPERACAO " + change.idOperacao +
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

enum class Stage { BeforeUpdate, Update };

// Runs one stage of a booking and answers its failure with the stage's text. Refusals of the
// request keep their own kind and text, and conflicts with another server pass on so that
// the whole booking runs again. A connection lost during the update keeps its own error: the
// reply never had a steady text for it (writing it attached the database again first).
template <class Step> auto bookingStage(Stage stage, Step step) -> decltype(step()) {
    const char* failed = stage == Stage::BeforeUpdate ? kFailedBeforeUpdate : kFailedUpdate;
    try {
        return step();
    } catch (const OperationError&) {
        throw;
    } catch (const tallyra::db::DbError& e) {
        if (journal::isRepeatedOperation(e) || e.updateConflict())
            throw;
        if (stage == Stage::Update && e.connectionLost())
            throw;
        throw OperationError(ErrorKind::Failed, failed);
    } catch (const std::exception&) {
        throw OperationError(ErrorKind::Failed, failed);
    }
}

// The largest sale price taken: far above any shop's price, well within the column's range.
constexpr double kMaxPrice = 1e9;

[[noreturn]] void refuseUnknownProduct(const std::string& codigo) {
    throw OperationError(ErrorKind::NotFound, "Produto " + codigo + " não encontrado.");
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
// the change is refused with the price held, unless it already is the new one.
void refuseIfPriceMoved(const std::optional<double>& stored, double seen, double wanted) {
    if (!stored || sameCents(*stored, seen) || sameCents(*stored, wanted))
        return;
    throw tallyra::core::PriceChangedError(
        "O preço foi alterado para " + brazilianPrice(*stored) + ".", *stored);
}

} // namespace

std::string productCode(const std::string& codigo) {
    const bool digits = !codigo.empty() && std::all_of(codigo.begin(), codigo.end(),
                                                       [](char c) { return c >= '0' && c <= '9'; });
    const std::size_t significant = codigo.find_first_not_of('0');
    if (!digits || (significant != std::string::npos && codigo.size() - significant > 18))
        throw OperationError(ErrorKind::Failed,
                             "CODIGO inválido: " + tallyra::text::excerpt(codigo) +
                                 " (somente dígitos).");
    return codigo;
}

void checkSalePrice(double preco, const std::string& text) {
    if (preco < 0)
        throw OperationError(ErrorKind::Failed, "PRECOVENDA não pode ser negativo: " +
                                                    tallyra::text::excerpt(text) + ".");
    if (!std::isfinite(preco) || preco > kMaxPrice)
        throw OperationError(ErrorKind::Failed, "PRECOVENDA " + tallyra::text::excerpt(text) +
                                                    " acima do limite de " +
                                                    brazilianNumber(kMaxPrice) + ".");
}

ResultRows Tdm::AlterarQtde(const Movement& movement) {
    m_quantityLimit.check(movement.quantity, movement.quantityAsSent);
    // A code in another form than digits fails as any booking failing before its update.
    if (movement.code) {
        try {
            productCode(*movement.code);
        } catch (const OperationError&) {
            throw OperationError(ErrorKind::Failed, kFailedBeforeUpdate);
        }
    }
    return m_session.run([&](Connection& connection) {
        return runAgainOnConflict([&] { return bookMovement(connection, movement); });
    });
}

ResultRows Tdm::bookMovement(Connection& connection, const Movement& movement) {
    const bool journaled = m_session.journalReady();
    tallyra::db::Transaction tx(connection);
    const std::string& movimento = movement.kind;
    const std::string& id = movement.operationId;
    double delta = 0;
    if (movimento == "ENTRADA")
        delta = movement.quantity;
    else if (movimento == "SAIDA")
        delta = -movement.quantity;
    else
        throw OperationError(ErrorKind::Failed, kFailedBeforeUpdate);

    JournalEntry change;
    const bool done = bookingStage(Stage::BeforeUpdate, [&] {
        // A booking without a code fails here, as any failing before its update.
        if (!movement.code)
            throw OperationError(ErrorKind::Failed, kFailedBeforeUpdate);
        change = {movement.origin.user,
                  movement.origin.clientAddress,
                  *movement.code,
                  movimento,
                  movement.quantity,
                  std::nullopt,
                  std::nullopt,
                  id,
                  {},
                  {}};
        change.feitoEm = momentoFeito(movement.madeAt, std::time(nullptr)).value_or(std::string());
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
    ResultRows reply = tallyra::db::readRows(readBack);
    readBack.close();
    if (reply.rows.empty())
        refuseUnknownProduct(change.codigo); // nothing was changed: the transaction goes back
    tx.commit();
    if (recorded)
        m_session.journaled(change);
    return reply;
}

void Tdm::AlterarPreco(const PriceChange& request) {
    productCode(request.code);
    checkSalePrice(request.price, request.priceAsSent);
    m_session.run([&](Connection& connection) {
        try {
            runAgainOnConflict([&] { setPrice(connection, request); });
        } catch (const tallyra::db::DbError& e) {
            // The price is bounded before it gets here: a value that does not fit is the code,
            // beyond the range of the code column, which is no product's code. (The engine may
            // say so at the lookup or, with the statement kept prepared, at a later statement.)
            if (!e.valueOutOfRange())
                throw;
            refuseUnknownProduct(request.code);
        }
    });
}

void Tdm::setPrice(Connection& connection, const PriceChange& request) {
    const bool journaled = m_session.journalReady();
    const std::string& codigo = request.code;
    const double preco = request.price;
    const std::optional<double>& anterior = request.seen;
    const std::string& id = request.operationId;
    tallyra::db::Transaction tx(connection);
    JournalEntry change{request.origin.user,
                        request.origin.clientAddress,
                        codigo,
                        "PRECO",
                        preco,
                        std::nullopt,
                        std::nullopt,
                        id,
                        {},
                        {}};
    change.feitoEm = momentoFeito(request.madeAt, std::time(nullptr)).value_or(std::string());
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
