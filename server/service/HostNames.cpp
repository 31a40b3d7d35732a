/*
 * Decides whether a Host header names one of the given hosts. The header is first cut down to its
 * bare host, with anything malformed becoming an empty view, and an empty view is refused before
 * the names are compared. The cutting works on views into the caller's header, so nothing is
 * copied.
 */
#include "server/service/HostNames.h"

#include <algorithm>
#include <cctype>

namespace tallyra::service {
namespace {

bool isPort(std::string_view text) {
    return !text.empty() && text.size() <= 5 &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The sizes are compared first because std::equal reads as many characters of b as a has.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The host of a Host header without its port (and an IPv6 address without its brackets);
// empty when the header is not host[:port].
std::string_view hostOf(std::string_view header) {
    while (!header.empty() && (header.front() == ' ' || header.front() == '\t'))
        header.remove_prefix(1);
    while (!header.empty() && (header.back() == ' ' || header.back() == '\t'))
        header.remove_suffix(1);
    // "[::1]:8080" gives "::1"; after the bracket only nothing or a colon and port may follow.
    if (header.starts_with('[')) {
        const auto close = header.find(']');
        if (close == std::string_view::npos)
            return {};
        const std::string_view rest = header.substr(close + 1);
        if (!rest.empty() && !(rest.front() == ':' && isPort(rest.substr(1))))
            return {};
        return header.substr(1, close - 1);
    }
    const auto colon = header.find(':');
    if (colon != std::string_view::npos) {
        // An IPv6 address without brackets ends here: in "::1" the text after the first colon is
        // ":1", not a port.
        if (!isPort(header.substr(colon + 1)))
            return {};
        header = header.substr(0, colon);
    }
    if (header.ends_with('.'))
        header.remove_suffix(1); // "loja.local." is "loja.local"
    const bool plain = std::all_of(header.begin(), header.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '.' || c == '_';
    });
    return plain ? header : std::string_view{};
}

} // namespace

bool hostIsOneOf(std::string_view hostHeader, std::span<const std::string> names) {
    const std::string_view host = hostOf(hostHeader);
    // ":8080" also arrives here as empty; without this test it would match an empty entry in
    // names.
    if (host.empty())
        return false;
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& name) { return sameName(host, name); });
}

} // namespace tallyra::service
