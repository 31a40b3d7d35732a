/*
 * Starts a program with posix_spawn and follows it to its end through the pid and the exit code
 * kept in the object. waitFor is the one place that reaps the child and stores its code; running,
 * kill, stop and the destructor go through it. Once the code is stored the pid is not signalled or
 * waited for again, since the system may give it to another process.
 */
#include "tests/collector/data/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <thread>

namespace tallyra::testing {

ChildProcess::~ChildProcess() {
    if (running()) {
        ::kill(m_pid, SIGKILL);
        waitFor(std::chrono::seconds(10));
    }
}

bool ChildProcess::start(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& folder, const std::vector<std::string>& environment,
                         const std::string& input, const std::string& output,
                         std::string& failure) {
    // The arrays only point into the caller's strings, which outlive the posix_spawn call. Both
    // must end in a null pointer, and argv[0] is the program's path.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // The child gets just these entries and inherits nothing from the test's own environment.
    std::vector<char*> envp;
    for (const std::string& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the order they are added, so relative input and output paths are
    // resolved inside folder.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO,
                                     input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Must follow the opening of standard output. Sharing one open file, and so one offset, keeps
    // the two streams from overwriting each other.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const int error =
        posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself. The pid is then unspecified, so it goes back to
    // -1, which the other methods take as no child.
    if (error != 0) {
        m_pid = -1;
        failure = program + ": " + std::strerror(error);
        return false;
    }
    m_exitCode.reset();
    return true;
}

bool ChildProcess::running() {
    // A wait of zero is a single poll, and it stores the exit code if the child has just ended.
    return m_pid > 0 && !m_exitCode && !waitFor(std::chrono::milliseconds(0));
}

std::optional<int> ChildProcess::waitFor(std::chrono::milliseconds limit) {
    if (m_exitCode || m_pid <= 0)
        return m_exitCode;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // An exit with 3 gives 3; an end by SIGKILL (9) gives 137.
            m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return m_exitCode;
        }
        // Checked after waitpid, so even a limit of 0 looks at the child once.
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void ChildProcess::kill() {
    // Also keeps a pid of -1 away from ::kill, which would signal every process it may reach.
    if (!running())
        return;
    ::kill(m_pid, SIGKILL);
    waitFor(std::chrono::seconds(10));
}

void ChildProcess::stop(std::chrono::milliseconds grace) {
    if (!running())
        return;
    ::kill(m_pid, SIGTERM);
    if (!waitFor(grace)) {
        ::kill(m_pid, SIGKILL);
        waitFor(std::chrono::seconds(10));
    }
}

} // namespace tallyra::testing
