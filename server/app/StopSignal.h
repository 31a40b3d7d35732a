#pragma once

namespace tallyra::app {

// Stop requests from the console (Ctrl+C, SIGTERM from a service manager). prepare() must run
// before any thread starts, so every thread inherits it; wait() blocks until a request comes.
// No handler runs inside another library's code (the database engine has its own threads).
class StopSignal final {
public:
    static void prepare();
    static void wait();
};

} // namespace tallyra::app
