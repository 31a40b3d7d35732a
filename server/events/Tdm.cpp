#include "server/events/Tdm.h"

#include "server/db/Query.h"
#include "server/events/DefaultSettings.h"
#include "server/events/JsonSerializer.h"
#include "server/events/ListingStatement.h"
#include "server/service/ParamSet.h"

#include <stdexcept>

namespace tallyra::events {

using tallyra::db::Query;
using tallyra::service::DataMode;
using tallyra::service::EventDefinition;
using tallyra::service::ParamSet;

Tdm::Tdm() {
    const DefaultSettings defaults = DefaultSettings::load();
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

void Tdm::DWEventsEventsAlterarQtdeReplyEvent(const ParamSet& params, std::string& result) {
    // A quantity or stock that is not a number is refused with the conversion's own text,
    // before anything reaches the database. The stock sent is still required and checked,
    // though the booking no longer depends on it.
    const double qtde = tallyra::service::parseDecimal(params.asText("QTDE"));
    tallyra::service::parseDecimal(params.asText("QTD_ATUAL"));
    const std::string movimento = params.asText("MOVIMENTO");

    result = m_queue.run([&] {
        Query qry(Conn);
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
        return serializeQuery(qry);
    });
}

void Tdm::DWEventsEventsAlterarPrecoReplyEvent(const ParamSet& params, std::string& result) {
    m_queue.run([&] {
        Query qry(Conn);
        qry.close();
        qry.clearSql();
        qry.addLine("UPDATE PRODUTO SET PR_VENDA = :PRECOVENDA");
        qry.addLine("WHERE CODIGO = :CODIGO");
        qry.setText("CODIGO", params.asText("CODIGO"));
        if (!params.contains("PRECOVENDA"))
            throw std::runtime_error("Invalid RESTDWParam");
        qry.setDouble("PRECOVENDA", params.asNumber("PRECOVENDA"));
        qry.execute();
    });
    (void)result; // left empty: the reply carries the default OK result
}

} // namespace tallyra::events
