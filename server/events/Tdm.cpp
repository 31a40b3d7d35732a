#include "server/events/Tdm.h"

#include "server/db/Query.h"
#include "server/events/DefaultSettings.h"
#include "server/events/ListingStatement.h"
#include "server/service/JsonSerializer.h"
#include "server/service/ParamSet.h"

#include <stdexcept>

namespace tallyra::events {

using tallyra::db::Query;
using tallyra::service::DataMode;
using tallyra::service::EventDefinition;
using tallyra::service::ParamSet;
using tallyra::service::serializeQuery;

std::unique_ptr<Tdm> dm;

FairMutex& connectionLock() {
    static FairMutex lock;
    return lock;
}

namespace {

// Every handler works on the start-up instance's connection, whichever instance runs it.
tallyra::db::Connection& sharedConnection() {
    if (!dm)
        throw std::runtime_error("Módulo de dados não iniciado");
    return dm->Conn;
}

} // namespace

Tdm::Tdm() {
    const DefaultSettings defaults = DefaultSettings::load();
    Conn.params().set("DriverID", defaults.driverId);
    Conn.params().set("Database", defaults.database);
    Conn.params().set("User_Name", defaults.userName);
    Conn.params().set("Password", defaults.password);
}

Tdm::~Tdm() = default;

std::vector<EventDefinition> Tdm::events() {
    auto bindTo = [](void (Tdm::*method)(const ParamSet&, std::string&)) {
        return [method](tallyra::service::ServerMethodDataModule& module, const ParamSet& params,
                        std::string& result) {
            (static_cast<Tdm&>(module).*method)(params, result);
        };
    };
    return {
        {"listarProduto",
         DataMode::Raw,
         {"termo_busca", "camerabarras", "pagina"},
         bindTo(&Tdm::DWEventsEventslistarProdutoReplyEvent)},
        {"AlterarQtde", DataMode::Dataware, {}, bindTo(&Tdm::DWEventsEventsAlterarQtdeReplyEvent)},
        {"AlterarPreco",
         DataMode::Dataware,
         {},
         bindTo(&Tdm::DWEventsEventsAlterarPrecoReplyEvent)},
    };
}

std::unique_ptr<tallyra::service::ServerMethodDataModule> Tdm::create() {
    return std::make_unique<Tdm>();
}

void Tdm::DWEventsEventslistarProdutoReplyEvent(const ParamSet& params, std::string& result) {
    // The lock is taken first so the query, declared after it, is closed and freed while the
    // connection is still ours.
    std::lock_guard lock(connectionLock());
    Query qry(sharedConnection());
    buildListingStatement(qry, params);
    result = serializeQuery(qry);
}

void Tdm::DWEventsEventsAlterarQtdeReplyEvent(const ParamSet& params, std::string& result) {
    std::lock_guard lock(connectionLock());
    Query qry(sharedConnection());
    try {
        const double qtde =
            tallyra::service::parseRegionalNumber(params.asText("QTDE"), params.decimalSeparator());
        // Still required and checked, though the booking no longer depends on it.
        tallyra::service::parseRegionalNumber(params.asText("QTD_ATUAL"),
                                              params.decimalSeparator());
        const std::string movimento = params.asText("MOVIMENTO");

        double delta = 0;
        bool known = true;
        if (movimento == "ENTRADA")
            delta = qtde;
        else if (movimento == "SAIDA")
            delta = -qtde;
        else
            known = false;

        if (known) {
            // The movement is applied to the stock as stored, in one statement: a sale at the
            // till or another handheld's booking since this handheld listed the product is
            // kept, and concurrent bookings add up exactly.
            qry.close();
            qry.clearSql();
            qry.addLine("UPDATE PRODUTO SET QTD_ATUAL = COALESCE(QTD_ATUAL, 0) + :DELTA");
            qry.addLine("WHERE CODIGO=:CODIGO");
            qry.setText("CODIGO", params.asText("CODIGO"));
            qry.setDouble("DELTA", delta);
            qry.execute();

            qry.close();
            qry.clearSql();
            qry.addLine("SELECT * FROM PRODUTO");
            qry.addLine("WHERE CODIGO=:CODIGO");
            qry.setText("CODIGO", params.asText("CODIGO"));
            qry.open();
        }
    } catch (const std::exception&) {
        // Dropped on purpose: the serialisation below answers for the query's state (with no
        // statement, or an update, it cannot be opened and the request fails with that error).
        qry.close();
    }
    result = serializeQuery(qry);
}

void Tdm::DWEventsEventsAlterarPrecoReplyEvent(const ParamSet& params, std::string& result) {
    std::lock_guard lock(connectionLock());
    Query qry(sharedConnection());
    qry.close();
    qry.clearSql();
    qry.addLine("UPDATE PRODUTO SET PR_VENDA = :PRECOVENDA");
    qry.addLine("WHERE CODIGO = :CODIGO");
    qry.setText("CODIGO", params.asText("CODIGO"));
    if (!params.contains("PRECOVENDA"))
        throw std::runtime_error("Invalid RESTDWParam");
    qry.setDouble("PRECOVENDA", params.asNumber("PRECOVENDA"));
    qry.execute();
    (void)result; // left empty: the reply carries the default OK result
}

} // namespace tallyra::events
