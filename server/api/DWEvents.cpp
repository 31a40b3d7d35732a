#include "server/api/DWEvents.h"

#include "server/api/ErrorTable.h"
#include "server/api/RequestFields.h"
#include "server/core/OperationError.h"
#include "server/core/OperationId.h"
#include "server/json/RowsJson.h"
#include "server/products/Tdm.h"
#include "server/service/ParamSet.h"
#include "server/text/CaseInsensitive.h"
#include "server/text/Excerpt.h"
#include "server/text/Numbers.h"

#include <optional>
#include <stdexcept>

namespace tallyra::api {

using tallyra::core::ErrorKind;
using tallyra::core::OperationError;
using tallyra::service::DataMode;
using tallyra::service::EventDefinition;
using tallyra::service::ParamSet;

namespace {

tallyra::events::Origin originOf(const ParamSet& params) {
    return {params.user(), params.clientAddress()};
}

// PRECO_ANTERIOR, the price the handheld's person saw, in either decimal form; nothing when
// the request has none (handhelds that do not send it change the price as before).
std::optional<double> previousPrice(const ParamSet& params) {
    const std::optional<std::string> text = optionalText(params, "PRECO_ANTERIOR");
    if (!text || text->empty())
        return std::nullopt;
    try {
        return tallyra::text::parseDecimal(*text);
    } catch (const std::runtime_error&) {
        throw OperationError(ErrorKind::InvalidInput,
                             "PRECO_ANTERIOR inválido: " + tallyra::text::excerpt(*text));
    }
}

} // namespace

tallyra::events::ListingRequest listingRequest(const ParamSet& params) {
    tallyra::events::ListingRequest request;
    request.term = params.asText("termo_busca");
    if (!request.term.empty() && params.asText("camerabarras") == "NUMEROS")
        request.mode = tallyra::events::SearchMode::Barcode;
    const std::string pagina = params.asText("pagina");
    if (!pagina.empty() && pagina != "0")
        request.page = params.asInteger("pagina");
    return request;
}

DWEvents::DWEvents(tallyra::events::Tdm& dm)
    : m_dm(dm) {}

std::vector<EventDefinition> DWEvents::events() {
    auto bind = [this](void (DWEvents::*method)(const ParamSet&, std::string&)) {
        // Any failure of the three is answered 500; a database error with a text of ours.
        return [this, method](const ParamSet& params, std::string& result) {
            answering([&] { (this->*method)(params, result); }, false);
        };
    };
    return {
        {"listarProduto",
         DataMode::Raw,
         {"termo_busca", "camerabarras", "pagina"},
         bind(&DWEvents::DWEventsEventslistarProdutoReplyEvent)},
        {"AlterarQtde",
         DataMode::Dataware,
         {},
         bind(&DWEvents::DWEventsEventsAlterarQtdeReplyEvent)},
        {"AlterarPreco",
         DataMode::Dataware,
         {},
         bind(&DWEvents::DWEventsEventsAlterarPrecoReplyEvent)},
    };
}

void DWEvents::DWEventsEventslistarProdutoReplyEvent(const ParamSet& params, std::string& result) {
    result = tallyra::json::serializeRows(m_dm.listarProduto(listingRequest(params)));
}

void DWEvents::DWEventsEventsAlterarQtdeReplyEvent(const ParamSet& params, std::string& result) {
    // A quantity or stock that is not a number is refused with the conversion's own text,
    // before anything reaches the database. The stock sent is still required and checked,
    // though the booking no longer depends on it.
    tallyra::events::Movement movement;
    movement.quantityAsSent = params.asText("QTDE");
    movement.quantity = tallyra::text::parseDecimal(movement.quantityAsSent);
    tallyra::text::parseDecimal(params.asText("QTD_ATUAL"));
    m_dm.quantityLimit().check(movement.quantity, movement.quantityAsSent);
    movement.code = optionalText(params, "CODIGO");
    // A code in another form than digits fails as any booking failing before its update.
    if (movement.code) {
        try {
            tallyra::events::productCode(*movement.code);
        } catch (const OperationError&) {
            throw OperationError(ErrorKind::Failed, tallyra::events::kFailedBeforeUpdate);
        }
    }
    movement.kind = params.asText("MOVIMENTO");
    movement.operationId = operationIdOf(params);
    movement.madeAt = optionalText(params, "FEITO_EM");
    movement.origin = originOf(params);
    result = tallyra::json::serializeRows(m_dm.AlterarQtde(movement));
}

void DWEvents::DWEventsEventsAlterarPrecoReplyEvent(const ParamSet& params, std::string& result) {
    tallyra::events::PriceChange change;
    change.operationId = operationIdOf(params);
    if (!params.contains("CODIGO"))
        throw std::runtime_error("Invalid RESTDWParam");
    change.code = tallyra::events::productCode(params.asText("CODIGO"));
    // PRECOVENDA: a number, neither empty nor null (which used to store a price of 0).
    if (!params.contains("PRECOVENDA"))
        throw std::runtime_error("Invalid RESTDWParam");
    change.priceAsSent = params.asText("PRECOVENDA");
    if (change.priceAsSent.empty() || tallyra::text::equalsIgnoreCase(change.priceAsSent, "null"))
        throw OperationError(ErrorKind::Failed, "Informe PRECOVENDA: um preço vazio não é aceito.");
    change.price = params.asNumber("PRECOVENDA");
    tallyra::events::checkSalePrice(change.price, change.priceAsSent);
    change.seen = previousPrice(params);
    change.madeAt = optionalText(params, "FEITO_EM");
    change.origin = originOf(params);
    m_dm.AlterarPreco(change);
    (void)result; // left empty: the reply carries the default OK result
}

} // namespace tallyra::api
