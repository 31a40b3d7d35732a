#pragma once

#include <stdexcept>

#include <QString>

namespace tallyra::collector {

// A request that got no usable reply: no connection, no answer in time, content that is
// not the JSON expected. The text is Portuguese, ready to follow an error prefix.
class RestError final : public std::runtime_error {
public:
    explicit RestError(const QString& message)
        : std::runtime_error(message.toStdString()) {}
};

// How a refused certificate begins its error text: the server presented another certificate
// than the one confirmed for it, and the connection was dropped before anything was sent.
inline const char* const kCertificadoNaoConfirmado =
    "o servidor apresentou um certificado diferente do confirmado";

} // namespace tallyra::collector
