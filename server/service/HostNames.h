#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tallyra::service {

// Whether a request's Host header names this machine: one of `names` (its host name, its
// addresses, localhost...), compared without regard to case, with or without a port. A page of
// another site whose name was pointed at the shop's address (DNS rebinding) sends that site's
// name and is refused, and so is a header that is empty or not a host name at all.
bool hostIsOneOf(std::string_view hostHeader, std::span<const std::string> names);

} // namespace tallyra::service
