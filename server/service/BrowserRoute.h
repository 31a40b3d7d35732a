#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tallyra::service {

// A request of the console's pages, after the service has checked everything a browser's
// request must pass: the Host header names this machine, the person signed in with a session
// of a manager, and (for a change) the session's token came with it.
struct BrowserRequest {
    std::string method; // "GET" or "POST"
    std::string path;   // "/console/api/contagem"
    // The query's fields and, for a POST, the body's (application/x-www-form-urlencoded),
    // %-decoded; a body field wins over a query field of the same name.
    std::map<std::string, std::string, std::less<>> fields;
    std::string person;        // the signed-in manager
    std::string clientAddress; // the browser's address

    // The field's value; empty when it was not sent.
    std::string field(std::string_view name) const {
        const auto found = fields.find(name);
        return found == fields.end() ? std::string() : found->second;
    }
};

// What a console route answers: JSON by default; a refusal is a Portuguese text with a 4xx.
struct BrowserReply {
    int status = 200;
    std::string contentType = "application/json; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers; // e.g. Content-Disposition

    static BrowserReply json(std::string body) {
        return {200, "application/json; charset=utf-8", std::move(body), {}};
    }
    static BrowserReply refusal(int status, std::string text) {
        return {status, "text/plain; charset=utf-8", std::move(text), {}};
    }
};

// A route of the console, at its exact path. GET reads; POST changes, and is let in only with
// the session's token (header X-Tallyra-Token, or a form field "token").
struct BrowserRoute {
    std::string method; // "GET" or "POST"
    std::string path;
    std::function<BrowserReply(const BrowserRequest&)> handler;
};

} // namespace tallyra::service
