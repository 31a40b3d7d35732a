#pragma once

#include "server/api/ContagemApi.h"
#include "server/api/DWEvents.h"
#include "server/app/PessoasDoServico.h"
#include "server/app/PessoasStore.h"
#include "server/app/ServiceCertificate.h"
#include "server/console/AutoridadeConsole.h"
#include "server/console/ContagemConsole.h"
#include "server/console/InicioConsole.h"
#include "server/console/MovimentacoesConsole.h"
#include "server/console/PessoasConsole.h"
#include "server/console/RecentHandhelds.h"
#include "server/console/TrustReports.h"
#include "server/contagem/ContagemEvents.h"
#include "server/journal/Journal.h"
#include "server/products/ProductListings.h"
#include "server/products/Tdm.h"
#include "server/service/ServiceHost.h"
#include "server/session/DatabaseSession.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace tallyra::app {

// Where the service serves the shop's guide to browsers.
inline constexpr const char* kGuidePath = "/console/guia/";

struct SetupOptions {
    std::filesystem::path iniFile; // empty: ServerTallyra.ini of the working directory
    // Where the service listens instead of what the file says (tests: loopback, port 0 for
    // any free port).
    std::optional<std::string> address;
    std::optional<int> port;
    std::optional<int> securePort;
};

// The service as the program runs it, with its window or without: the database session with
// the one connection, the data module `dm` and the stock count's events run on it, the HTTP
// service host bound to those events, the settings of ServerTallyra.ini, and the program's own
// handling of stop requests. The window, the headless runner and the tests all build the
// service through this one class.
class ServerSetup final {
public:
    explicit ServerSetup(SetupOptions options = {});
    ~ServerSetup(); // stops the service and the stop-request watch
    ServerSetup(const ServerSetup&) = delete;
    ServerSetup& operator=(const ServerSetup&) = delete;

    // Reads the file: [Banco de Dados] into the session's connection, which is then opened, and
    // [Servico] for the next start. Returns "OK", "Arquivo INI não encontrado" or
    // "Erro ao conectar com o banco: " + the database's message.
    std::string CarregarConfig();
    // What is wrong with [Servico] (no credentials, a password that is not a hash, a bad
    // port, a certificate that cannot be used), in Portuguese; empty when nothing is. Set by
    // CarregarConfig, which also reads or makes the certificate of HTTPS.
    const std::string& serviceWarning() const { return m_serviceWarning; }
    // What a handheld pins to trust HTTPS (64 hex digits): the fingerprint of the service's own
    // certificate authority, or of the shop's own certificate; empty without HTTPS.
    std::string fingerprint() const;
    // The service's own certificate authority; null when the shop's own certificate is used or
    // there is no HTTPS.
    std::shared_ptr<const tallyra::service::TlsIdentity> authority() const;
    // The certificate HTTPS presents now; null without HTTPS.
    std::shared_ptr<const tallyra::service::TlsIdentity> certificate() const;
    // Makes the certificate again, by the same authority, when the machine's names (its name and
    // IPv4 addresses) are no longer those it names or it ends within a month, keeps it and
    // presents it from the next handshake on: no restart, and requests on connections already
    // open go on. The service asks every kRenewalPeriod while active; a test asks after changing
    // the addresses (setMachineAddresses). True when a new certificate was made.
    bool renewCertificate();
    static constexpr std::chrono::seconds kRenewalPeriod{30};
    // What the handhelds' browsers told of the certificate (whether they trusted it).
    const tallyra::console::TrustReports& trustReports() const { return m_trust; }
    // Whether CarregarConfig could not open the database because another process holds the
    // file through the embedded engine (a service running beside a command-line tool).
    bool databaseInUse() const { return m_databaseInUse; }
    // Why changes are not being journaled, in Portuguese; empty while they are.
    std::string journalWarning() const { return m_session.journalProblem(); }
    // The latest journal entries, newest first; none while there is no journal.
    std::vector<tallyra::events::JournalEntry> latestJournal(int count);
    // Called with every change journaled from now on, after it is committed, on the connection
    // thread running the database job that made it.
    void setJournalListener(std::function<void(const tallyra::events::JournalEntry&)> listener);
    // The journal as CSV (see events::journal::writeCsv).
    void journalCsv(const std::string& from, const std::string& to, std::ostream& out);

    // Starting opens the port (raises std::runtime_error with a readable text when it cannot);
    // starting an active service or stopping an inactive one does nothing.
    void setActive(bool active);
    bool active() const { return m_host.active(); }
    int boundPort() const { return m_host.boundPort(); }
    int boundSecurePort() const { return m_host.boundSecurePort(); }
    tallyra::service::ServiceCounters serviceCounters() const { return m_host.counters(); }
    // The ports the next start opens (0 for one that stays closed).
    int configuredPort() const { return m_settings.plainHttp ? m_settings.port : 0; }
    int configuredSecurePort() const { return m_settings.tls ? m_settings.securePort : 0; }
    std::string listenAddress() const { return m_settings.address; }

    // Every request, once answered (called on the request's thread).
    void setRequestLogger(std::function<void(const tallyra::service::RequestLogEntry&)> logger);
    // Lines for the operator from the service's background work (the search copy), called on
    // the thread doing it.
    void setNoticeLogger(std::function<void(const std::string&)> logger);

    // Calls `onStop` (on a thread of its own) for every stop request from outside. The program
    // must have called StopSignal::prepare() first.
    void watchStopRequests(std::function<void()> onStop);
    void stopWatchingStopRequests();

    // The stock count's events, for the window's view of a count.
    tallyra::events::ContagemEvents& contagem() { return m_contagem; }
    // The parameters the session connects with (for a reader's connection of its own).
    tallyra::db::ConnectionParams databaseParams() const { return m_session.params(); }

    // Where the console's first page and the certificate of HTTPS learn the machine's IPv4
    // addresses (tests: given ones, which may change between calls); by default the system's
    // (machineIpv4Addresses). Set before CarregarConfig.
    void setMachineAddresses(std::function<std::vector<std::string>()> addresses) {
        m_machineAddresses = std::move(addresses);
    }
    // The console's first page: the service's state as it stands now, and its route.
    tallyra::console::InicioState inicioState() const;
    const tallyra::console::InicioConsole& inicio() const { return m_inicio; }

    // The database session (for tests: its connection is reached through its jobs).
    tallyra::events::DatabaseSession& session() { return m_session; }

    // The people the service lets in: the ini's, with the console's changes kept beside it.
    PessoasStore& pessoas() { return m_pessoas; }
    // The console's view of them: each change kept and applied to the running service.
    tallyra::console::PessoasDiretorio& pessoasDoConsole() { return m_pessoasDoServico; }

private:
    // The people as the service applies them: its users (the managers among them) and the
    // count's managers; takes effect with the next request.
    void aplicarPessoas(const std::vector<Pessoa>& pessoas);
    std::string connectDatabase(); // CarregarConfig's [Banco de Dados] part
    std::vector<std::string> machineAddresses() const;
    void startRenewals();
    void stopRenewals();
    void notice(const std::string& line);

    SetupOptions m_options;
    PessoasStore m_pessoas{m_options.iniFile};
    PessoasDoServico m_pessoasDoServico{m_pessoas, [this](const std::vector<Pessoa>& pessoas) {
                                            aplicarPessoas(pessoas);
                                        }};
    tallyra::events::DatabaseSession m_session;
    std::mutex m_noticeMutex;
    std::function<void(const std::string&)> m_noticeLogger;
    tallyra::events::ProductListings m_listings{[this](const std::string& line) {
        std::lock_guard lock(m_noticeMutex);
        if (m_noticeLogger)
            m_noticeLogger(line);
    }};
    tallyra::events::Tdm dm{m_session, m_listings};
    tallyra::events::ContagemEvents m_contagem{m_session};
    // The service's faces of both: the request's parameters to the typed call and back.
    tallyra::api::DWEvents m_dwEvents{dm};
    tallyra::api::ContagemApi m_contagemApi{m_contagem};
    // The console's count page: its reads on a connection of its own to the session's database.
    tallyra::console::ContagemConsole m_contagemConsole{m_contagem, [this] {
                                                            return m_session.params();
                                                        }};
    tallyra::service::ServiceSettings m_settings;
    std::string m_serviceWarning;
    bool m_databaseInUse = false;
    mutable std::mutex m_databaseStatusMutex;
    std::string m_databaseStatus = "Banco de dados ainda não aberto";
    std::function<std::vector<std::string>()> m_machineAddresses;
    // Who talks to the service, told by every request, and the page that shows it.
    tallyra::console::RecentHandhelds m_handhelds;
    tallyra::console::InicioConsole m_inicio{[this] { return inicioState(); }, m_handhelds};
    // The certificate of HTTPS, its authority and the one from before it; renewed on a thread of
    // its own while the service is active.
    std::optional<CertificateFiles> m_certificateFiles;
    mutable std::mutex m_identityMutex;
    ServiceIdentity m_identity;
    std::mutex m_renewing; // one renewal at a time
    std::mutex m_renewalMutex;
    std::condition_variable m_renewalWake;
    bool m_renewalStop = false;
    std::thread m_renewals;
    // Who trusts the certificate, and the authority's page.
    tallyra::console::TrustReports m_trust;
    tallyra::console::AutoridadeConsole m_autoridade{[this] { return authority(); }, m_trust};
    tallyra::service::ServiceHost m_host;
    // The console's pages over the same session and people.
    tallyra::console::MovimentacoesConsole m_movimentacoesConsole{m_session};
    tallyra::console::PessoasConsole m_pessoasConsole{m_pessoasDoServico};
    std::atomic<bool> m_watching{false};
    std::thread m_watcher;
};

// One line of the request log: method, path, status and time, and after them, in parentheses,
// why the service failed the request (the database's own text), when it did. Control
// characters and non-ASCII bytes of both are written as \xNN, so a client cannot forge log
// lines.
std::string requestLogLine(const tallyra::service::RequestLogEntry& entry);

} // namespace tallyra::app
