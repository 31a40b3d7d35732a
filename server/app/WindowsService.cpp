#include "server/app/WindowsService.h"

#include "server/app/CommandLine.h"
#include "server/app/Config.h"
#include "server/app/RotatingLog.h"
#include "server/app/ServiceCommands.h"
#include "server/app/ServiceInstaller.h"
#include "server/app/ServiceLog.h"
#include "server/db/Connection.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <winsvc.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace tallyra::app {

namespace {

std::wstring widen(const std::string& text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(size > 0 ? size - 1 : 0, L'\0');
    if (size > 1)
        MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), size);
    return wide;
}

std::string narrow(const std::wstring& text) {
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size - 1 : 0, '\0');
    if (size > 1)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), size, nullptr, nullptr);
    return out;
}

std::runtime_error failure(const std::string& what, DWORD code = GetLastError()) {
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string reason = text ? narrow(text) : "";
    LocalFree(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                               reason.back() == ' ' || reason.back() == '.'))
        reason.pop_back();
    return std::runtime_error(what + " (erro " + std::to_string(code) +
                              (reason.empty() ? "" : ": " + reason) + ")");
}

class ScHandle final {
public:
    explicit ScHandle(SC_HANDLE handle)
        : m_handle(handle) {}
    ~ScHandle() {
        if (m_handle)
            CloseServiceHandle(m_handle);
    }
    ScHandle(ScHandle&& other) noexcept
        : m_handle(other.m_handle) {
        other.m_handle = nullptr;
    }
    ScHandle(const ScHandle&) = delete;
    ScHandle& operator=(const ScHandle&) = delete;
    SC_HANDLE get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }

private:
    SC_HANDLE m_handle;
};

ScHandle openManager() {
    ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager)
        throw failure("Sem acesso ao gerenciador de serviços (execute como Administrador)");
    return manager;
}

DWORD currentState(SC_HANDLE service) {
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                              sizeof status, &needed))
        throw failure("Não foi possível consultar o serviço");
    return status.dwCurrentState;
}

// Waits a minute at most for the service to leave a pending state; its final state.
DWORD settle(SC_HANDLE service, DWORD pending) {
    DWORD state = currentState(service);
    for (int i = 0; i < 600 && state == pending; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        state = currentState(service);
    }
    return state;
}

constexpr const wchar_t* kEventSources =
    L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";

// The calls ServiceInstaller asks for, made on this machine.
class WindowsServiceSystem final : public ServiceSystem {
public:
    void createService(const ServiceDefinition& definition) override {
        const ScHandle manager = openManager();
        const std::wstring name = widen(definition.name), display = widen(definition.displayName),
                           command = widen(definition.commandLine),
                           account = widen(definition.account);
        const DWORD start =
            definition.startsWithWindows ? SERVICE_AUTO_START : SERVICE_DEMAND_START;
        ScHandle service(CreateServiceW(manager.get(), name.c_str(), display.c_str(),
                                        SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, start,
                                        SERVICE_ERROR_NORMAL, command.c_str(), nullptr, nullptr,
                                        nullptr, account.c_str(), L""));
        if (!service && GetLastError() == ERROR_SERVICE_EXISTS) {
            ScHandle existing(OpenServiceW(manager.get(), name.c_str(), SERVICE_ALL_ACCESS));
            if (!existing ||
                !ChangeServiceConfigW(existing.get(), SERVICE_WIN32_OWN_PROCESS, start,
                                      SERVICE_ERROR_NORMAL, command.c_str(), nullptr, nullptr,
                                      nullptr, account.c_str(), L"", display.c_str()))
                throw failure("Não foi possível atualizar o serviço " + definition.name);
            configure(existing.get(), definition);
            return;
        }
        if (!service)
            throw failure("Não foi possível registrar o serviço " + definition.name);
        configure(service.get(), definition);
    }

    void deleteService(const std::string& name) override {
        const ScHandle manager = openManager();
        ScHandle service(OpenServiceW(manager.get(), widen(name).c_str(),
                                      SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
        if (!service) {
            if (GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST)
                return;
            throw failure("Não foi possível abrir o serviço " + name);
        }
        stop(service.get(), name);
        if (!DeleteService(service.get()) && GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE)
            throw failure("Não foi possível remover o serviço " + name);
    }

    void startService(const std::string& name) override {
        const ScHandle manager = openManager();
        ScHandle service(
            OpenServiceW(manager.get(), widen(name).c_str(), SERVICE_START | SERVICE_QUERY_STATUS));
        if (!service)
            throw failure("Não foi possível abrir o serviço " + name);
        if (!StartServiceW(service.get(), 0, nullptr) &&
            GetLastError() != ERROR_SERVICE_ALREADY_RUNNING)
            throw failure("Não foi possível iniciar o serviço " + name);
        if (settle(service.get(), SERVICE_START_PENDING) != SERVICE_RUNNING)
            throw std::runtime_error("O serviço " + name +
                                     " parou ao iniciar: veja ServerTallyra.log na pasta de dados "
                                     "e o log de eventos");
    }

    void stopService(const std::string& name) override {
        const ScHandle manager = openManager();
        ScHandle service(
            OpenServiceW(manager.get(), widen(name).c_str(), SERVICE_STOP | SERVICE_QUERY_STATUS));
        if (!service)
            throw failure("Não foi possível abrir o serviço " + name);
        stop(service.get(), name);
    }

    void secureFolder(const std::filesystem::path& folder, const std::string& sddl) override {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
                widen(sddl).c_str(), SDDL_REVISION_1, &descriptor, nullptr))
            throw failure("Lista de acesso inválida: " + sddl);
        BOOL present = FALSE, defaulted = FALSE;
        PACL dacl = nullptr;
        GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
        std::wstring path = folder.wstring();
        // Protected: the entries of ProgramData (every user may read) no longer reach in; the
        // new ones reach every file already there and those made later.
        const DWORD result =
            SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, dacl, nullptr);
        LocalFree(descriptor);
        if (result != ERROR_SUCCESS)
            throw failure("Não foi possível restringir o acesso à pasta de dados", result);
    }

    void registerEventSource(const std::string& name, const std::string& messageFile) override {
        HKEY key = nullptr;
        const std::wstring path = kEventSources + widen(name);
        if (const LONG result = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                                                KEY_SET_VALUE, nullptr, &key, nullptr);
            result != ERROR_SUCCESS)
            throw failure("Não foi possível registrar a origem do log de eventos", result);
        const std::wstring file = widen(messageFile);
        const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
        RegSetValueExW(key, L"EventMessageFile", 0, REG_EXPAND_SZ,
                       reinterpret_cast<const BYTE*>(file.c_str()),
                       static_cast<DWORD>((file.size() + 1) * sizeof(wchar_t)));
        RegSetValueExW(key, L"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types),
                       sizeof types);
        RegCloseKey(key);
    }

    void removeEventSource(const std::string& name) override {
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, (kEventSources + widen(name)).c_str());
    }

    int run(const std::string& commandLine) override {
        std::wstring command = widen(commandLine);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                            nullptr, nullptr, &startup, &process))
            return -1;
        WaitForSingleObject(process.hProcess, 60000);
        DWORD status = static_cast<DWORD>(-1);
        GetExitCodeProcess(process.hProcess, &status);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return static_cast<int>(status);
    }

private:
    static void stop(SC_HANDLE service, const std::string& name) {
        SERVICE_STATUS status{};
        if (!ControlService(service, SERVICE_CONTROL_STOP, &status) &&
            GetLastError() != ERROR_SERVICE_NOT_ACTIVE)
            throw failure("Não foi possível parar o serviço " + name);
        if (settle(service, SERVICE_STOP_PENDING) != SERVICE_STOPPED)
            throw std::runtime_error("O serviço " + name + " não parou em um minuto");
    }

    // The description, the restarts after a failure (an exit with an error included) and the
    // service's own SID. A system that refuses one of these still has a working service: each
    // is reported, not fatal.
    static void configure(SC_HANDLE service, const ServiceDefinition& definition) {
        std::wstring description = widen(definition.description);
        SERVICE_DESCRIPTIONW text{description.data()};
        if (!ChangeServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, &text))
            std::cerr << "Aviso: " << failure("descrição do serviço não gravada").what() << "\n";
        std::vector<SC_ACTION> actions;
        for (const int delay : definition.restartDelaysMs)
            actions.push_back({SC_ACTION_RESTART, static_cast<DWORD>(delay)});
        SERVICE_FAILURE_ACTIONSW failureActions{};
        failureActions.dwResetPeriod = static_cast<DWORD>(definition.failureResetSeconds);
        failureActions.cActions = static_cast<DWORD>(actions.size());
        failureActions.lpsaActions = actions.data();
        if (!ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS, &failureActions))
            std::cerr << "Aviso: " << failure("reinício após falha não configurado").what() << "\n";
        SERVICE_FAILURE_ACTIONS_FLAG onExitWithError{TRUE};
        if (!ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &onExitWithError))
            std::cerr << "Aviso: " << failure("reinício após saída com erro não configurado").what()
                      << "\n";
        if (definition.ownSid) {
            SERVICE_SID_INFO sid{SERVICE_SID_TYPE_UNRESTRICTED};
            if (!ChangeServiceConfig2W(service, SERVICE_CONFIG_SERVICE_SID_INFO, &sid))
                std::cerr << "Aviso: " << failure("SID próprio do serviço não configurado").what()
                          << "\n";
        }
    }
};

// The Application event log, under the service's source (message 1 of the program's message
// table is the text itself).
class WindowsEventSink final : public EventSink {
public:
    WindowsEventSink()
        : m_source(RegisterEventSourceW(nullptr, widen(kServiceName).c_str())) {}
    ~WindowsEventSink() override {
        if (m_source)
            DeregisterEventSource(m_source);
    }
    WindowsEventSink(const WindowsEventSink&) = delete;
    WindowsEventSink& operator=(const WindowsEventSink&) = delete;

    void report(Kind kind, const std::string& text) override {
        if (!m_source)
            return;
        const WORD type = kind == Kind::Error     ? EVENTLOG_ERROR_TYPE
                          : kind == Kind::Warning ? EVENTLOG_WARNING_TYPE
                                                  : EVENTLOG_INFORMATION_TYPE;
        const std::wstring wide = widen(text);
        const wchar_t* strings[] = {wide.c_str()};
        ReportEventW(m_source, type, 0, 1, nullptr, 1, 0, strings, nullptr);
    }

private:
    HANDLE m_source;
};

// A stop asked by the Service Control Manager reaches the running service once, whether it
// comes before the service has begun to wait for it or after.
class StopLatch final {
public:
    void request() {
        std::function<void()> call;
        {
            std::lock_guard lock(m_mutex);
            m_requested = true;
            if (m_stop && !m_done) {
                m_done = true;
                call = m_stop;
            }
        }
        if (call)
            call();
    }
    void watch(std::function<void()> stop) {
        bool now = false;
        {
            std::lock_guard lock(m_mutex);
            m_stop = stop;
            now = m_requested && !m_done;
            m_done = m_done || now;
        }
        if (now)
            stop();
    }

private:
    std::mutex m_mutex;
    bool m_requested = false;
    bool m_done = false;
    std::function<void()> m_stop;
};

SERVICE_STATUS_HANDLE g_statusHandle = nullptr;
StopLatch g_stop;

void setState(DWORD state, DWORD exitCode = NO_ERROR, DWORD waitHint = 0) {
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted =
        state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    status.dwWin32ExitCode = exitCode == NO_ERROR ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
    status.dwServiceSpecificExitCode = exitCode;
    status.dwWaitHint = waitHint;
    static DWORD checkPoint = 0;
    status.dwCheckPoint =
        state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING ? ++checkPoint : 0;
    SetServiceStatus(g_statusHandle, &status);
}

DWORD WINAPI onControl(DWORD control, DWORD, void*, void*) {
    switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
        setState(SERVICE_STOP_PENDING, NO_ERROR, 30000);
        g_stop.request();
        return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

void WINAPI serviceMain(DWORD, LPWSTR*) {
    g_statusHandle = RegisterServiceCtrlHandlerExW(widen(kServiceName).c_str(), onControl, nullptr);
    if (!g_statusHandle)
        return;
    setState(SERVICE_START_PENDING, NO_ERROR, 30000);
    // The ini, the certificate and the log are the data folder's: the service's working folder.
    const std::filesystem::path folder = serviceDataFolder();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    SetCurrentDirectoryW(folder.wstring().c_str());
    RotatingLog file(folder / "ServerTallyra.log");
    WindowsEventSink events;
    ServiceLog log(file, events);
    int status = 1;
    try {
        status = runHeadless({[&log](const std::string& line) { log.line(line); },
                              [] { setState(SERVICE_RUNNING); },
                              [](std::function<void()> stop) {
                                  g_stop.watch(std::move(stop));
                              }});
    } catch (const std::exception& e) {
        log.line(std::string("Erro: ") + e.what());
    }
    // Every connection is closed by now; the client ends in order before Windows may end the
    // process.
    tallyra::db::shutdownClient();
    setState(SERVICE_STOPPED, static_cast<DWORD>(status));
}

std::string programPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return narrow(path);
        }
        path.resize(path.size() * 2);
    }
}

void say(const std::string& line) {
    std::cout << line << std::endl;
}

} // namespace

int runWindowsServiceCommand(const std::string& option) {
    if (option == "--servico") {
        SERVICE_TABLE_ENTRYW table[] = {{const_cast<wchar_t*>(L"Tallyra"), serviceMain},
                                        {nullptr, nullptr}};
        if (!StartServiceCtrlDispatcherW(table)) {
            std::cerr << failure("--servico é a entrada que o Windows inicia; para instalar o "
                                 "serviço use --instalar-servico")
                             .what()
                      << std::endl;
            return 1;
        }
        return 0;
    }
    WindowsServiceSystem system;
    try {
        if (option == "--instalar-servico") {
            InstallOptions options;
            options.program = programPath();
            options.dataFolder = serviceDataFolder();
            std::string ignored;
            const auto settings =
                LerConfigServico(options.dataFolder / "ServerTallyra.ini", ignored);
            options.port = settings.port;
            options.securePort = settings.securePort;
            installService(system, options, say);
        } else if (option == "--remover-servico") {
            removeService(system, say);
        } else if (option == "--iniciar-servico") {
            system.startService(kServiceName);
            say("Serviço iniciado.");
        } else if (option == "--parar-servico") {
            system.stopService(kServiceName);
            say("Serviço parado.");
        }
    } catch (const std::exception& e) {
        std::cerr << "Erro: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}

} // namespace tallyra::app
