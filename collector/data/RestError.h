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

} // namespace tallyra::collector
