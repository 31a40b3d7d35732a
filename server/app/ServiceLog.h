#pragma once

#include "server/app/RotatingLog.h"

#include <string>

namespace tallyra::app {

// Where the Windows service reports to the event log (Application, source "Tallyra"); tests
// record what is reported.
class EventSink {
public:
    enum class Kind { Information, Warning, Error };
    virtual ~EventSink() = default;
    virtual void report(Kind kind, const std::string& text) = 0;
};

// The service's lines: every one to the log file, and its start, its stop, its warnings and
// its errors to the event log as well, where an administrator looks first.
class ServiceLog final {
public:
    ServiceLog(RotatingLog& file, EventSink& events)
        : m_file(file)
        , m_events(events) {}

    void line(const std::string& text);

private:
    RotatingLog& m_file;
    EventSink& m_events;
};

} // namespace tallyra::app
