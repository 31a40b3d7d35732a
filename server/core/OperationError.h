#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace tallyra::core {

// What went wrong with an operation of the shop, in the operation's own terms. Each face
// decides how to tell it (the HTTP service: one table for every kind).
enum class ErrorKind {
    InvalidInput,        // the request itself is wrong: a value missing, malformed or out of bounds
    NotAllowed,          // the person may not do this
    NotFound,            // no such product, count, entry
    Conflict,            // the state of the data does not allow it now
    PriceChanged,        // the price the person saw is no longer the product's (PriceChangedError)
    Failed,              // the operation failed; its text says how, in the words handhelds know
    DatabaseFailed,      // the database refused the work; cause() holds the engine's words
    DatabaseUnreachable, // the database could not be reached
};

// An operation's refusal or failure: a kind and a Portuguese text a person may read. The
// cause, when there is one, is for the operator's log only.
class OperationError : public std::runtime_error {
public:
    OperationError(ErrorKind kind, const std::string& text, std::string cause = {})
        : std::runtime_error(text)
        , m_kind(kind)
        , m_cause(std::move(cause)) {}
    ErrorKind kind() const noexcept { return m_kind; }
    const std::string& cause() const noexcept { return m_cause; }

private:
    ErrorKind m_kind;
    std::string m_cause;
};

// A price change refused because the product holds another price than the one the person saw
// (changed at the back office, or by another handheld while this one was offline).
class PriceChangedError : public OperationError {
public:
    PriceChangedError(const std::string& text, double current)
        : OperationError(ErrorKind::PriceChanged, text)
        , m_current(current) {}
    double current() const noexcept { return m_current; }

private:
    double m_current;
};

} // namespace tallyra::core
