#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Installing ServerTallyra as a Windows service, and removing it: what is asked of the system,
// in order, through one seam (ServiceSystem), so that the calls themselves are checked by tests
// where no Windows runs, and Windows makes them for real (WindowsServiceSystem).

namespace tallyra::app {

inline constexpr const char* kServiceName = "Tallyra";

// How the service is registered with the Service Control Manager.
struct ServiceDefinition {
    std::string name = kServiceName;
    std::string displayName;
    std::string description;
    std::string commandLine; // the program, quoted, and the option that runs the service
    std::string account;     // the low-privilege account it runs as
    bool startsWithWindows = true;
    // Restarted by Windows after each failure, after these delays (the last one repeats), the
    // count of failures reset after a day without one; an exit with an error counts as one.
    std::vector<int> restartDelaysMs;
    int failureResetSeconds = 0;
    // The service's own SID in its token, so the data folder can name it alone.
    bool ownSid = true;
};

// What the system is asked to do. Every call raises std::runtime_error with a Portuguese text
// when the system refuses.
class ServiceSystem {
public:
    virtual ~ServiceSystem() = default;
    // Registered anew: a service of that name already there is reconfigured instead.
    virtual void createService(const ServiceDefinition& service) = 0;
    // Stopped first when it runs; nothing when there is no such service.
    virtual void deleteService(const std::string& name) = 0;
    // Each waits (up to a minute) until the service runs, or has stopped.
    virtual void startService(const std::string& name) = 0;
    virtual void stopService(const std::string& name) = 0;
    // Made when missing; its access list replaced by `sddl` (inherited by what it holds).
    virtual void secureFolder(const std::filesystem::path& folder, const std::string& sddl) = 0;
    // The service's source in the Application event log, whose texts come from `messageFile`.
    virtual void registerEventSource(const std::string& name, const std::string& messageFile) = 0;
    virtual void removeEventSource(const std::string& name) = 0;
    // A system tool's command line (the firewall's netsh); its exit status.
    virtual int run(const std::string& commandLine) = 0;
};

struct InstallOptions {
    std::string program; // the full path of ServerTallyra.exe
    std::filesystem::path dataFolder;
    int port = 8182;
    int securePort = 8183;
};

// The service of `program`, as installed.
ServiceDefinition serviceDefinition(const std::string& program);

// The SID Windows gives the service named `name` ("NT SERVICE\name"): S-1-5-80 followed by the
// SHA-1 of the name in capitals, as UTF-16LE, read as five 32-bit numbers.
std::string serviceSid(const std::string& name);

// The access list of the data folder: the system, the Administrators and the service itself,
// full control, inherited by every file; nothing inherited from above (ProgramData lets every
// user read).
std::string dataFolderSddl(const std::string& serviceSid);

// The firewall's command lines: the rules that let the two ports in on private networks only,
// and those that remove them (run first, so a reinstall does not add them twice).
std::vector<std::string> firewallAddCommands(const InstallOptions& options);
std::vector<std::string> firewallRemoveCommands();

// The steps of --instalar-servico: the data folder and its access list, the service, its event
// source, the firewall's rules. Each step's line is handed to `say`.
void installService(ServiceSystem& system, const InstallOptions& options,
                    const std::function<void(const std::string&)>& say);
// --remover-servico: the service stopped and removed, its event source and firewall rules too;
// the data folder stays.
void removeService(ServiceSystem& system, const std::function<void(const std::string&)>& say);

} // namespace tallyra::app
