#pragma once

#include "server/products/ListingStatement.h"
#include "server/service/ServiceHost.h"

#include <string>
#include <vector>

namespace tallyra::service {
class ParamSet;
}

namespace tallyra::events {
class Tdm;
}

namespace tallyra::api {

// The three operations of the handhelds as the service answers them: each handler reads its
// request's parameters into the typed request, runs the operation of the data module `Tdm`,
// and leaves the reply's text (the rows as the collector reads them) or raises what the reply
// is to say. The texts and statuses are the ones the handhelds have always been answered with.
class DWEvents final {
public:
    explicit DWEvents(tallyra::events::Tdm& dm);
    DWEvents(const DWEvents&) = delete;
    DWEvents& operator=(const DWEvents&) = delete;

    // The three events with their data modes and declared parameters.
    std::vector<tallyra::service::EventDefinition> events();

    void DWEventsEventslistarProdutoReplyEvent(const tallyra::service::ParamSet& params,
                                               std::string& result);
    void DWEventsEventsAlterarQtdeReplyEvent(const tallyra::service::ParamSet& params,
                                             std::string& result);
    void DWEventsEventsAlterarPrecoReplyEvent(const tallyra::service::ParamSet& params,
                                              std::string& result);

private:
    tallyra::events::Tdm& m_dm;
};

// A `listarProduto` request's page: `termo_busca` searched as `camerabarras` says ("NUMEROS":
// the barcode, any other text: the description), page `pagina` (empty or "0": the first).
// Raises the integer conversion's error for a `pagina` that is not a number.
tallyra::events::ListingRequest listingRequest(const tallyra::service::ParamSet& params);

} // namespace tallyra::api
