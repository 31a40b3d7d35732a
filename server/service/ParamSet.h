#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tallyra::service {

// A request that cannot be understood at all (broken escapes, text that is not UTF-8):
// answered 400 before any event runs.
class BadRequest : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A request an event refuses as the client's fault, answered with its own status (409 for an
// operation id already used for another change) and the text.
// A refusal the client reads field by field carries a JSON body instead of the plain text.
class RequestRefused : public std::runtime_error {
public:
    RequestRefused(int status, const std::string& text,
                   std::string contentType = "text/plain; charset=utf-8")
        : std::runtime_error(text)
        , m_status(status)
        , m_contentType(std::move(contentType)) {}
    int status() const noexcept { return m_status; }
    const std::string& contentType() const noexcept { return m_contentType; }

private:
    int m_status;
    std::string m_contentType;
};

// A failure on the server's side that the client is told of only in Portuguese words of the
// service's own (the database refused a statement or could not be reached): the reply carries
// what() with `status`; the cause, the engine's own text, goes to the request log alone.
class ServiceFailure : public std::runtime_error {
public:
    ServiceFailure(int status, const std::string& text, std::string cause)
        : std::runtime_error(text)
        , m_status(status)
        , m_cause(std::move(cause)) {}
    int status() const noexcept { return m_status; }
    const std::string& cause() const noexcept { return m_cause; }

private:
    int m_status;
    std::string m_cause;
};

// The parameters an event reads: form body pairs first, then query string pairs. Names are
// looked up without regard to case; the first value of a repeated name wins; values arrive
// trimmed. Parameters the event declares but the request lacks read as empty text.
class ParamSet final {
public:
    // Raises BadRequest for malformed %XX escapes or values that are not UTF-8.
    static ParamSet parse(std::string_view body, std::string_view query,
                          const std::vector<std::string>& declared);

    bool contains(std::string_view name) const;
    // Each raises std::runtime_error: "Invalid RESTDWParam" for a name neither sent nor
    // declared, the conversion's text for a value that is not a number.
    std::string asText(std::string_view name) const;
    std::int64_t asInteger(std::string_view name) const;
    // Empty or "null" reads as 0; a letter D stands for the decimal separator.
    double asNumber(std::string_view name) const;

    // Who sent the request: the signed-in user and the client's address.
    const std::string& user() const { return m_user; }
    const std::string& clientAddress() const { return m_clientAddress; }
    void setOrigin(std::string user, std::string clientAddress) {
        m_user = std::move(user);
        m_clientAddress = std::move(clientAddress);
    }

private:
    const std::string* find(std::string_view name) const;

    std::vector<std::pair<std::string, std::string>> m_items;
    std::string m_user;
    std::string m_clientAddress;
};

std::string percentDecode(std::string_view text); // raises BadRequest

} // namespace tallyra::service
