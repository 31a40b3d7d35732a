#pragma once

#include <optional>
#include <string>

namespace tallyra::events {

// Who asks for a change: the signed-in person and the address of their handheld (or of the
// program that sent it).
struct Origin {
    std::string user;
    std::string clientAddress;
};

// A movement of stock: ENTRADA adds `quantity` to the product's stock, SAIDA takes it away.
struct Movement {
    std::optional<std::string> code; // as sent ("000015"); nothing when the request had none
    double quantity = 0;
    std::string quantityAsSent;        // for the messages, as the person wrote it
    std::string kind;                  // "ENTRADA" or "SAIDA"; any other changes nothing and fails
    std::string operationId;           // checked (operationId()); empty: none sent
    std::optional<std::string> madeAt; // FEITO_EM as sent (momentoFeito())
    Origin origin;
};

// A new sale price for a product.
struct PriceChange {
    std::string code; // digits, checked (productCode())
    double price = 0;
    std::string priceAsSent;
    std::optional<double> seen; // the price the person saw; nothing: change whatever it is
    std::string operationId;
    std::optional<std::string> madeAt;
    Origin origin;
};

} // namespace tallyra::events
