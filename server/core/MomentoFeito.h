#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace tallyra::events {

// When a handheld says a change was made: FEITO_EM, UTC in ISO 8601 ("2026-12-17T23:16:34Z",
// fractions of a second allowed). A change made without network reaches the server minutes or
// hours later, and the record keeps both moments.
//
// Given the field as sent (nothing when the request has none), answers the made time as this
// machine's local time, "AAAA-MM-DD hh:mm:ss" (the form the database's timestamps take), or nothing
// when the field is absent or unreadable, or when it lies more than kMaxAtraso before `recebido`: a
// handheld whose clock was reset (a flat battery gives 1970 or the factory's date) says nothing
// useful. A made time after `recebido` (a clock ahead) is taken as `recebido`: nothing is made
// after it arrives. A bad field never refuses the change it comes with: the change matters more
// than its time.
std::optional<std::string> momentoFeito(const std::optional<std::string>& feitoEm,
                                        std::time_t recebido);

// How far back a made time is believed.
constexpr std::time_t kMaxAtraso = 30 * 24 * 3600;

} // namespace tallyra::events
