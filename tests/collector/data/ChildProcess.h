#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tallyra::testing {

// A program run by the tests, started with posix_spawn: the child execs at once without
// running any of this process's code, so this is also sound in a ThreadSanitizer build,
// where a forked copy of an instrumented, threaded process is not.
class ChildProcess final {
public:
    ChildProcess() = default;
    ~ChildProcess(); // a child still running is killed
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `program` in `folder` with `environment` ("NAME=value" entries), standard input
    // from the file `input` (empty: nothing) and standard output and error to the file
    // `output`. False, with the reason in `failure`, when it could not start.
    bool start(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& folder, const std::vector<std::string>& environment,
               const std::string& input, const std::string& output, std::string& failure);

    bool running();
    // The exit code once the child ended within `limit`; nothing while it still runs. A
    // child ended by a signal gives 128 + the signal.
    std::optional<int> waitFor(std::chrono::milliseconds limit);
    // SIGKILL at once (as a phone's system ends an app), and waits for the end.
    void kill();
    // SIGTERM, and SIGKILL when the child has not ended after `grace`.
    void stop(std::chrono::milliseconds grace);

private:
    pid_t m_pid = -1;
    std::optional<int> m_exitCode;
};

} // namespace tallyra::testing
