#include "server/app/ServerSetup.h"

#include "server/app/Config.h"
#include "server/app/Platform.h"
#include "server/app/ServiceCertificate.h"
#include "server/coletor/ColetorFiles.h"
#include "server/console/ConsoleFiles.h"
#include "server/db/DbError.h"
#include "server/leitor/LeitorFiles.h"
#include "server/pages/StaticFile.h"
#include "server/service/ParamSet.h"
#include "server/service/SchedulingPolicy.h"
#include "server/service/TlsIdentity.h"
#include "server/text/Numbers.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

namespace tallyra::app {

namespace {

SetupOptions withIniFile(SetupOptions options) {
    if (options.iniFile.empty())
        options.iniFile = configPath();
    return options;
}

} // namespace

// The machine's name and addresses, asked of the system at most every few seconds: every
// request of the console checks its Host header against them, and an address may change.
class HostNameCache final {
public:
    std::vector<std::string> get() {
        std::lock_guard lock(m_mutex);
        const auto now = std::chrono::steady_clock::now();
        if (m_names.empty() || now - m_asked > std::chrono::seconds(10)) {
            m_names = machineIpv4Addresses();
            if (const std::string name = machineName(); !name.empty()) {
                m_names.push_back(name);
                m_names.push_back(name + ".local");
            }
            m_asked = now;
        }
        return m_names;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_names;
    std::chrono::steady_clock::time_point m_asked;
};

ServerSetup::ServerSetup(SetupOptions options)
    : m_options(withIniFile(std::move(options))) {
    // Connection threads do not preempt when woken, except while one runs database jobs (those
    // of every connection on the session, or its own listing on an attachment of the listing
    // pool): through a database server each of its wake-ups is a reply the database is
    // waiting on.
    m_session.setSchedulingHook(
        {&tallyra::service::startRunningDatabaseJobs, &tallyra::service::stopRunningDatabaseJobs});
    m_listings.setSchedulingHook(
        {&tallyra::service::startRunningDatabaseJobs, &tallyra::service::stopRunningDatabaseJobs});
    auto events = m_dwEvents.events();
    for (auto& event : m_contagemApi.events())
        events.push_back(std::move(event));
    // Every request tells the count whose handheld was heard from last, and whether with an
    // entry: an apply asks about counters not heard from since their latest entry. The
    // console's first page lists who was heard from too.
    for (auto& event : events) {
        const bool leitura = event.name == "RegistrarContagem" || event.name == "DesfazerContagem";
        event.handler = [this, leitura, name = event.name, handler = std::move(event.handler)](
                            const tallyra::service::ParamSet& params, std::string& result) {
            m_contagem.ouvido(params.user(), params.clientAddress(), leitura);
            m_handhelds.heard(params.user(), params.clientAddress(), name);
            handler(params, result);
        };
    }
    m_host.setEvents(std::move(events));
    // The shop's guide, for anyone on the shop's network to read in a browser.
    for (const tallyra::pages::StaticFile& file : tallyra::pages::guideFiles()) {
        const std::string path = std::string(kGuidePath) + std::string(file.path);
        m_host.addStaticRoute({path, std::string(file.contentType), std::string(file.body), true});
        if (file.path == "index.html")
            m_host.addStaticRoute({std::string(kGuidePath), std::string(file.contentType),
                                   std::string(file.body), true});
    }
    // The console: its pages for anyone to load (they hold nothing of the shop), its data
    // only for a manager's session.
    for (const tallyra::pages::StaticFile& file : tallyra::pages::consoleFiles()) {
        tallyra::service::StaticRoute page{
            std::string(tallyra::service::kConsolePath) + std::string(file.path),
            std::string(file.contentType), std::string(file.body), true, true};
        if (file.path == "index.html") {
            auto first = page;
            first.path = tallyra::service::kConsolePath;
            m_host.addStaticRoute(std::move(first));
        }
        m_host.addStaticRoute(std::move(page));
    }
    // The collector in a phone's browser: its pages for anyone to load; each person signs in
    // and runs the handhelds' operations with a session of the collector's own.
    for (const tallyra::pages::StaticFile& file : tallyra::pages::coletorFiles()) {
        tallyra::service::StaticRoute page{
            std::string(tallyra::service::kCollectorPath) + std::string(file.path),
            std::string(file.contentType), std::string(file.body), true, true};
        if (file.path == "index.html") {
            auto first = page;
            first.path = tallyra::service::kCollectorPath;
            m_host.addStaticRoute(std::move(first));
        }
        m_host.addStaticRoute(std::move(page));
    }
    // The camera's barcode reader for the collector's pages: open like them (it holds nothing
    // of the shop); only its worker may compile the WebAssembly reader.
    for (const tallyra::pages::StaticFile& file : tallyra::pages::leitorFiles()) {
        tallyra::service::StaticRoute page{
            std::string(tallyra::pages::kLeitorPath) + std::string(file.path),
            std::string(file.contentType), std::string(file.body), true, true};
        page.wasm = file.path == tallyra::pages::kLeitorTrabalho;
        page.gzipBody = std::string(file.gzipBody);
        m_host.addStaticRoute(std::move(page));
    }
    // The console's routes.
    m_host.addBrowserRoute(m_inicio.route());
    for (auto& route : m_contagemConsole.routes())
        m_host.addBrowserRoute(std::move(route));
    for (auto& route : m_movimentacoesConsole.routes())
        m_host.addBrowserRoute(std::move(route));
    for (auto& route : m_pessoasConsole.routes())
        m_host.addBrowserRoute(std::move(route));

    // Every reply says which count is open (0: none), so a handheld notices an open, apply or
    // cancel with its next request of any kind, and an idle one with a cheap look now and then.
    m_host.setReplyHeaders([this]() -> std::vector<std::pair<std::string, std::string>> {
        if (const std::optional<std::int64_t> id = m_contagem.abertaConhecida())
            return {{"Tallyra-Contagem", std::to_string(*id)}};
        return {};
    });
}

ServerSetup::~ServerSetup() {
    stopWatchingStopRequests();
    m_host.setActive(false);
    m_listings.stop();
}

std::string ServerSetup::CarregarConfig() {
    m_databaseInUse = false;
    m_settings = LerConfigServico(m_options.iniFile, m_serviceWarning);
    if (m_options.address)
        m_settings.address = *m_options.address;
    if (m_options.port)
        m_settings.port = *m_options.port;
    if (m_options.securePort)
        m_settings.securePort = *m_options.securePort;
    std::string certificateWarning;
    if (const auto files = LerConfigCertificado(m_options.iniFile, certificateWarning))
        m_settings.tls = prepareServiceCertificate(*files, certificateWarning);
    if (!certificateWarning.empty())
        m_serviceWarning += (m_serviceWarning.empty() ? "" : " ") + certificateWarning;
    // The ini's people with the console's changes on top.
    const std::vector<Pessoa> pessoas = m_pessoas.pessoas();
    m_settings.users.clear();
    std::vector<std::string> gerentes;
    for (const Pessoa& p : pessoas) {
        m_settings.users.push_back({p.nome, p.hash, p.gerente});
        if (p.gerente)
            gerentes.push_back(p.nome);
    }
    // A browser may call the console by the machine's name or any of its addresses.
    m_settings.hostNames = [names = std::make_shared<HostNameCache>()] {
        return names->get();
    };
    m_host.setSettings(m_settings);
    m_contagem.setGerentes(std::move(gerentes));
    std::string limitWarning;
    const double quantidadeMaxima = LerQuantidadeMaxima(m_options.iniFile, limitWarning);
    dm.setQuantityLimit(quantidadeMaxima);
    m_contagem.setQuantityLimit(quantidadeMaxima);
    if (!limitWarning.empty())
        m_serviceWarning += (m_serviceWarning.empty() ? "" : " ") + limitWarning;

    const std::string status = connectDatabase();
    std::lock_guard lock(m_databaseStatusMutex);
    m_databaseStatus = status;
    return status;
}

std::string ServerSetup::connectDatabase() {
    const auto database = LerConfigBanco(m_options.iniFile);
    if (!database)
        return "Arquivo INI não encontrado";
    try {
        m_session.connect(*database);
        m_listings.configure(m_session.params());
    } catch (const std::exception& e) {
        m_listings.configure(m_session.params());
        const auto* dbError = dynamic_cast<const tallyra::db::DbError*>(&e);
        m_databaseInUse = dbError && dbError->databaseInUse();
        return std::string("Erro ao conectar com o banco: ") + e.what();
    }
    return "OK";
}

void ServerSetup::aplicarPessoas(const std::vector<Pessoa>& pessoas) {
    std::vector<tallyra::service::ServiceUser> users;
    std::vector<std::string> gerentes;
    for (const Pessoa& p : pessoas) {
        users.push_back({p.nome, p.hash, p.gerente});
        if (p.gerente)
            gerentes.push_back(p.nome);
    }
    m_host.setUsers(std::move(users));
    m_contagem.setGerentes(std::move(gerentes));
}

tallyra::console::InicioState ServerSetup::inicioState() const {
    tallyra::console::InicioState state;
    state.active = m_host.active();
    state.openPort = m_host.boundPort();
    state.openSecurePort = m_host.boundSecurePort();
    state.handheldPort = state.openPort ? state.openPort : configuredPort();
    state.handheldSecurePort = state.openSecurePort ? state.openSecurePort : configuredSecurePort();
    state.listenAddress = m_settings.address;
    state.fingerprint = fingerprint();
    state.serviceWarning = m_serviceWarning;
    state.journalWarning = journalWarning();
    {
        std::lock_guard lock(m_databaseStatusMutex);
        state.database = m_databaseStatus;
    }
    state.databaseInUse = m_databaseInUse;
    state.machineName = machineName();
    state.machineAddresses = m_machineAddresses ? m_machineAddresses() : machineIpv4Addresses();
    state.searchCopy = m_listings.searchCopy().state();
    return state;
}

std::string ServerSetup::fingerprint() const {
    return m_settings.tls ? m_settings.tls->fingerprint() : std::string();
}

std::vector<tallyra::events::JournalEntry> ServerSetup::latestJournal(int count) {
    return m_session.latestJournal(count);
}

void ServerSetup::setJournalListener(
    std::function<void(const tallyra::events::JournalEntry&)> listener) {
    m_session.setJournalListener(std::move(listener));
}

void ServerSetup::journalCsv(const std::string& from, const std::string& to, std::ostream& out) {
    m_session.journalCsv(from, to, out);
}

void ServerSetup::setActive(bool active) {
    m_host.setActive(active);
    // The search copy is kept while the service answers; the command-line tools, which read the
    // configuration too, never start one.
    if (active)
        m_listings.start();
    else
        m_listings.stop();
}

void ServerSetup::setNoticeLogger(std::function<void(const std::string&)> logger) {
    std::lock_guard lock(m_noticeMutex);
    m_noticeLogger = std::move(logger);
}

void ServerSetup::setRequestLogger(
    std::function<void(const tallyra::service::RequestLogEntry&)> logger) {
    m_host.setRequestLogger(std::move(logger));
}

void ServerSetup::watchStopRequests(std::function<void()> onStop) {
    if (m_watching.exchange(true))
        return;
    m_watcher = std::thread([this, onStop = std::move(onStop)] {
        // Looks again now and then, so the watch ends soon after the program no longer needs it.
        while (m_watching)
            if (StopSignal::waitFor(std::chrono::milliseconds(200)))
                onStop();
    });
}

void ServerSetup::stopWatchingStopRequests() {
    m_watching = false;
    if (m_watcher.joinable())
        m_watcher.join();
}

namespace {

// Control characters and non-ASCII bytes as \xNN: what a client chose cannot forge log lines.
std::string escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F || c == '\\') {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X", byte);
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

std::string requestLogLine(const tallyra::service::RequestLogEntry& e) {
    std::string line = e.method + " " + escaped(e.path) + " " + std::to_string(e.status) + " " +
                       tallyra::text::formatDecimal(e.milliseconds, 1) + " ms";
    // The engine's text of a failure may quote a value the client sent.
    if (!e.failure.empty())
        line += " (" + escaped(e.failure) + ")";
    return line;
}

} // namespace tallyra::app
