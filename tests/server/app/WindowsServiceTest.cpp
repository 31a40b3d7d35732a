// The Windows service's installation, log and events, checked by the calls made (what Wine
// cannot show: the service account, the data folder's access list, the firewall, the event
// log), and the ini the setup program writes.
#include "server/app/Config.h"
#include "server/app/RotatingLog.h"
#include "server/app/ServiceCommands.h"
#include "server/app/ServiceInstaller.h"
#include "server/app/ServiceLog.h"
#include "server/service/PasswordHash.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tallyra::app {
namespace {

namespace fs = std::filesystem;

// Every call, in order, as one line; the service's definition kept whole.
class RecordingSystem final : public ServiceSystem {
public:
    std::vector<std::string> calls;
    ServiceDefinition created;
    int firewallStatus = 0;

    void createService(const ServiceDefinition& service) override {
        created = service;
        calls.push_back("createService " + service.name);
    }
    void deleteService(const std::string& name) override {
        calls.push_back("deleteService " + name);
    }
    void startService(const std::string& name) override { calls.push_back("startService " + name); }
    void stopService(const std::string& name) override { calls.push_back("stopService " + name); }
    void secureFolder(const fs::path& folder, const std::string& sddl) override {
        calls.push_back("secureFolder " + folder.string() + " " + sddl);
    }
    void registerEventSource(const std::string& name, const std::string& file) override {
        calls.push_back("registerEventSource " + name + " " + file);
    }
    void removeEventSource(const std::string& name) override {
        calls.push_back("removeEventSource " + name);
    }
    int run(const std::string& command) override {
        calls.push_back("run " + command);
        return command.find(" add ") != std::string::npos ? firewallStatus : 0;
    }
};

const std::string kProgram = R"(C:\Program Files\Tallyra\ServerTallyra.exe)";

TEST(WindowsService, ServiceSidIsTheOneWindowsGivesTheServiceName) {
    // Windows's own: NT SERVICE\TrustedInstaller.
    EXPECT_EQ(serviceSid("TrustedInstaller"),
              "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464");
    EXPECT_EQ(serviceSid("trustedinstaller"), serviceSid("TrustedInstaller"));
}

TEST(WindowsService, InstallsALowPrivilegeServiceThatStartsWithWindowsAndRestartsAfterAFailure) {
    RecordingSystem system;
    std::vector<std::string> said;
    installService(system, {kProgram, R"(C:\ProgramData\Tallyra)", 8182, 8443},
                   [&said](const std::string& line) { said.push_back(line); });

    const ServiceDefinition& service = system.created;
    EXPECT_EQ(service.name, "Tallyra");
    EXPECT_EQ(service.displayName, "Tallyra — Serviço de estoque");
    EXPECT_NE(service.description.find("coletores"), std::string::npos);
    EXPECT_EQ(service.commandLine, "\"" + kProgram + "\" --servico");
    EXPECT_EQ(service.account, "NT AUTHORITY\\LocalService");
    EXPECT_TRUE(service.startsWithWindows);
    EXPECT_TRUE(service.ownSid);
    ASSERT_FALSE(service.restartDelaysMs.empty());
    EXPECT_GT(service.failureResetSeconds, 0);

    const std::string sid = serviceSid("Tallyra");
    const std::vector<std::string> expected = {
        // Only the system, the Administrators and the service; nothing from ProgramData.
        "secureFolder C:\\ProgramData\\Tallyra D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" +
            sid + ")",
        "createService Tallyra",
        "registerEventSource Tallyra " + kProgram,
        "run netsh advfirewall firewall delete rule name=\"Tallyra HTTP\"",
        "run netsh advfirewall firewall delete rule name=\"Tallyra HTTPS\"",
        "run netsh advfirewall firewall add rule name=\"Tallyra HTTP\" dir=in action=allow "
        "protocol=TCP localport=8182 profile=private program=\"" +
            kProgram + "\" enable=yes",
        "run netsh advfirewall firewall add rule name=\"Tallyra HTTPS\" dir=in action=allow "
        "protocol=TCP localport=8443 profile=private program=\"" +
            kProgram + "\" enable=yes",
    };
    EXPECT_EQ(system.calls, expected);
    EXPECT_EQ(said.size(), 4u);
}

TEST(WindowsService, AFirewallThatRefusesIsToldAndTheInstallationGoesOn) {
    RecordingSystem system;
    system.firewallStatus = 1;
    std::vector<std::string> said;
    installService(system, {kProgram, R"(C:\ProgramData\Tallyra)"},
                   [&said](const std::string& line) { said.push_back(line); });
    int warnings = 0;
    for (const std::string& line : said)
        warnings += line.rfind("Aviso: o firewall não aceitou a regra", 0) == 0;
    EXPECT_EQ(warnings, 2);
}

TEST(WindowsService, RemovingTakesTheServiceItsEventsAndRulesAndLeavesTheDataFolder) {
    RecordingSystem system;
    removeService(system, [](const std::string&) {});
    const std::vector<std::string> expected = {
        "deleteService Tallyra",
        "removeEventSource Tallyra",
        "run netsh advfirewall firewall delete rule name=\"Tallyra HTTP\"",
        "run netsh advfirewall firewall delete rule name=\"Tallyra HTTPS\"",
    };
    EXPECT_EQ(system.calls, expected);
}

class RecordingEvents final : public EventSink {
public:
    std::vector<std::pair<Kind, std::string>> reported;
    void report(Kind kind, const std::string& text) override { reported.emplace_back(kind, text); }
};

class TempFolder {
public:
    TempFolder() {
        m_path = fs::temp_directory_path() /
                 ("tallyra-win-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_path);
        fs::create_directories(m_path);
    }
    ~TempFolder() {
        std::error_code error;
        fs::remove_all(m_path, error);
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(WindowsService, StartStopWarningsAndErrorsReachTheEventLogAndEveryLineTheFile) {
    TempFolder folder;
    RotatingLog file(folder.path() / "ServerTallyra.log");
    RecordingEvents events;
    ServiceLog log(file, events);
    using Kind = EventSink::Kind;
    struct Case {
        std::string line;
        bool reported;
        Kind kind;
    };
    const std::vector<Case> cases = {
        {"Configuração: OK", false, Kind::Information},
        {"Configuração: Erro ao conectar com o banco: Biblioteca cliente do Firebird 3 não "
         "encontrada",
         true, Kind::Error},
        {"Aviso: nenhum usuário em [Servico]", true, Kind::Warning},
        {"Impressão digital: 0A1B", false, Kind::Information},
        {"Serviço ativo em http://0.0.0.0:8182 e https://0.0.0.0:8183", true, Kind::Information},
        {"POST /listarProduto 200 3 ms", false, Kind::Information},
        {"Erro: a porta 8182 já está em uso", true, Kind::Error},
        {"Serviço parado.", true, Kind::Information},
    };
    std::vector<std::pair<Kind, std::string>> expected;
    for (const Case& c : cases) {
        log.line(c.line);
        if (c.reported)
            expected.emplace_back(c.kind, c.line);
    }
    EXPECT_EQ(events.reported, expected);
    const std::string written = contents(file.file());
    for (const Case& c : cases)
        EXPECT_NE(written.find(c.line), std::string::npos) << c.line;
}

TEST(WindowsService, TheLogBeginsANewFileAtItsSizeAndKeepsAFewOldOnes) {
    TempFolder folder;
    const fs::path name = folder.path() / "ServerTallyra.log";
    {
        RotatingLog log(name, 200, 2);
        for (int i = 0; i < 40; ++i)
            log.write("linha " + std::to_string(i) + " do serviço");
    }
    EXPECT_TRUE(fs::exists(name));
    EXPECT_TRUE(fs::exists(folder.path() / "ServerTallyra.log.1"));
    EXPECT_TRUE(fs::exists(folder.path() / "ServerTallyra.log.2"));
    EXPECT_FALSE(fs::exists(folder.path() / "ServerTallyra.log.3"));
    for (const char* file : {"ServerTallyra.log", "ServerTallyra.log.1", "ServerTallyra.log.2"})
        EXPECT_LE(fs::file_size(folder.path() / file), 200u) << file;
    // The newest line in the current file, whole; the oldest ones gone.
    EXPECT_NE(contents(name).find("linha 39 do serviço"), std::string::npos);
    EXPECT_EQ(contents(folder.path() / "ServerTallyra.log.2").find("linha 0 "), std::string::npos);
    // A log reopened appends to what is there.
    const auto before = fs::file_size(name);
    RotatingLog(name, 200, 2).write("x");
    EXPECT_GT(fs::file_size(name), before);
}

TEST(WindowsService, TheSetupsIniHoldsTheDatabaseAndTheFirstManager) {
    TempFolder folder;
    const fs::path ini = folder.path() / "ServerTallyra.ini";
    SetupAnswers answers;
    answers.database = R"(C:\Dados\LOJA.FDB)";
    answers.user = "SYSDBA";
    answers.password = "masterkey";
    answers.manager = "carla";
    answers.managerPassword = "Senha-Da-Carla";
    std::ofstream(ini, std::ios::binary) << setupIni(answers);

    const auto database = LerConfigBanco(ini);
    ASSERT_TRUE(database.has_value());
    const DatabaseSettings expected = {{"DriverID", "FB"},
                                       {"Database", R"(C:\Dados\LOJA.FDB)"},
                                       {"User_Name", "SYSDBA"},
                                       {"Password", "masterkey"},
                                       {"Port", "3050"}};
    EXPECT_EQ(*database, expected);
    EXPECT_EQ(LerGerentes(ini), std::vector<std::string>{"carla"});
    std::string message;
    const auto settings = LerConfigServico(ini, message);
    EXPECT_EQ(settings.port, 8182);
    EXPECT_EQ(settings.securePort, 8183);
    const std::string text = contents(ini);
    const auto hashAt = text.find("carla=") + 6;
    EXPECT_TRUE(tallyra::service::PasswordHash::verify(
        "Senha-Da-Carla", text.substr(hashAt, text.find_first_of("\r\n", hashAt) - hashAt)));
    EXPECT_EQ(text.find("Senha-Da-Carla"), std::string::npos);
}

TEST(WindowsService, ConfiguringAgainKeepsTheIniAnUpgradeFinds) {
    TempFolder folder;
    const fs::path ini = folder.path() / "ServerTallyra.ini";
    std::ofstream(ini, std::ios::binary) << "[Banco de Dados]\nDatabase=antigo\n";
#ifdef _WIN32
    _putenv_s("TALLYRA_SENHA_GERENTE", "outra");
#else
    setenv("TALLYRA_SENHA_GERENTE", "outra", 1);
#endif
    const std::u8string where = folder.path().u8string();
    EXPECT_EQ(configureCommand({"--pasta", std::string(where.begin(), where.end()), "--banco",
                                "novo", "--usuario-banco", "SYSDBA", "--gerente", "ana"}),
              0);
    EXPECT_EQ(contents(ini), "[Banco de Dados]\nDatabase=antigo\n");
    EXPECT_EQ(configureCommand({"--pasta", std::string(where.begin(), where.end()), "--banco"}), 2);
}

} // namespace
} // namespace tallyra::app
