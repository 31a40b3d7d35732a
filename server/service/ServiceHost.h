#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tallyra::service {

class ParamSet;

// How an event's result text becomes the reply body.
enum class DataMode {
    Raw,      // the result text as it is
    Dataware, // wrapped: {"PARAMS":[null], "RESULT":[...]}
    Csv,      // the result text as it is, sent as CSV (a report) instead of JSON
};

// Runs an event: reads the request's parameters and leaves its result text; raises to answer
// 500 with the error's text.
using EventHandler = std::function<void(const ParamSet& params, std::string& result)>;

struct EventDefinition {
    std::string name; // matched without regard to case
    DataMode mode = DataMode::Raw;
    std::vector<std::string> declaredParams; // read as empty text when a request omits them
    EventHandler handler;
};

struct ServiceUser {
    std::string name;
    std::string passwordHash; // as written by PasswordHash::make
};

struct ServiceSettings {
    std::string address = "0.0.0.0"; // all local addresses
    int port = 8182;
    // Who may use the service, with HTTP Basic credentials. Users without a usable password
    // hash are left out; with none left every request is answered 401: the service never
    // runs open.
    std::vector<ServiceUser> users;
};

struct RequestLogEntry {
    std::string method;
    std::string path; // as the client sent it, after %-decoding: may hold any byte
    int status = 0;
    double milliseconds = 0;
};

// The HTTP/JSON service: every client connection on a thread of its own, Basic credentials
// checked before routing, events under the root path.
class ServiceHost final {
public:
    ServiceHost();
    ~ServiceHost(); // stops an active service
    ServiceHost(const ServiceHost&) = delete;
    ServiceHost& operator=(const ServiceHost&) = delete;

    void setEvents(std::vector<EventDefinition> events);
    void setSettings(const ServiceSettings& settings); // applied at the next start
    void setRequestLogger(std::function<void(const RequestLogEntry&)> logger);

    // Starting opens the port (raises std::runtime_error with a readable text when it cannot,
    // e.g. the port is taken); stopping closes it and waits for requests in flight.
    // Starting an active service or stopping an inactive one does nothing.
    void setActive(bool active);
    bool active() const;
    int boundPort() const; // the port while active (useful with port 0 in tests)

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace tallyra::service
