#include "server/app/ServerSetup.h"

#include "server/app/Config.h"
#include "server/app/Platform.h"
#include "server/service/ConnectionThread.h"
#include "server/service/PasswordHash.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>

namespace tallyra::app {

ServerSetup::ServerSetup(SetupOptions options)
    : m_options(std::move(options)) {
    if (m_options.iniFile.empty())
        m_options.iniFile = configPath();
    // Connection threads do not preempt when woken, except the one running the database jobs
    // of every connection: through a database server each of its wake-ups is a reply the
    // database is waiting on.
    m_session.setSchedulingHook(
        {&tallyra::service::startRunningDatabaseJobs, &tallyra::service::stopRunningDatabaseJobs});
    m_host.setEvents(dm.events());
}

ServerSetup::~ServerSetup() {
    stopWatchingStopRequests();
    m_host.setActive(false);
}

std::string ServerSetup::CarregarConfig() {
    m_settings = LerConfigServico(m_options.iniFile, m_serviceWarning);
    if (m_options.address)
        m_settings.address = *m_options.address;
    if (m_options.port)
        m_settings.port = *m_options.port;
    m_host.setSettings(m_settings);

    const auto database = LerConfigBanco(m_options.iniFile);
    if (!database)
        return "Arquivo INI não encontrado";
    try {
        m_session.connect(*database);
    } catch (const std::exception& e) {
        return std::string("Erro ao conectar com o banco: ") + e.what();
    }
    return "OK";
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

std::string requestLogLine(const tallyra::service::RequestLogEntry& e) {
    std::string path;
    for (const char c : e.path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            path += escaped;
        } else {
            path += c;
        }
    }
    char ms[32];
    std::snprintf(ms, sizeof ms, "%.1f", e.milliseconds);
    return e.method + " " + path + " " + std::to_string(e.status) + " " + ms + " ms";
}

int runHeadless() {
    // Declared before the set-up, whose stop watch uses them until it is destroyed.
    std::mutex stopLock;
    std::condition_variable stop;
    bool stopRequested = false;
    std::mutex outputLock;
    auto say = [&outputLock](const std::string& line) {
        std::lock_guard lock(outputLock);
        std::cout << line << std::endl;
    };

    ServerSetup setup;
    say("Configuração: " + setup.CarregarConfig());
    if (!setup.serviceWarning().empty())
        say("Aviso: " + setup.serviceWarning());
    if (!setup.journalWarning().empty())
        say("Aviso: " + setup.journalWarning());
    setup.setRequestLogger([&say](const auto& entry) { say(requestLogLine(entry)); });
    try {
        setup.setActive(true);
    } catch (const std::exception& e) {
        say(std::string("Erro: ") + e.what());
        return 1;
    }
    say("Serviço ativo em http://" + setup.listenAddress() + ":" +
        std::to_string(setup.boundPort()) + " (Ctrl+C para parar)");

    setup.watchStopRequests([&] {
        std::lock_guard lock(stopLock);
        stopRequested = true;
        stop.notify_all();
    });
    {
        std::unique_lock lock(stopLock);
        stop.wait(lock, [&] { return stopRequested; });
    }
    setup.setActive(false);
    say("Serviço parado.");
    return 0;
}

namespace {

// "16/12/2026" or "2026-12-16" as "2026-12-16"; nothing for another text or an impossible day.
std::optional<std::string> isoDate(const std::string& text) {
    int day = 0, month = 0, year = 0;
    char a = 0, b = 0;
    std::istringstream in(text);
    if (text.find('/') != std::string::npos)
        in >> day >> a >> month >> b >> year;
    else
        in >> year >> a >> month >> b >> day;
    const char expected = text.find('/') != std::string::npos ? '/' : '-';
    if (!in || a != expected || b != expected || !in.eof())
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month),
                                           std::chrono::day(day)};
    if (!date.ok() || year < 1900)
        return std::nullopt;
    char iso[16];
    std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", year, month, day);
    return std::string(iso);
}

} // namespace

int exportJournal(const std::string& from, const std::string& to) {
    std::string bounds[2];
    const std::string* given[2] = {&from, &to};
    for (int i = 0; i < 2; ++i) {
        if (given[i]->empty())
            continue;
        const auto date = isoDate(*given[i]);
        if (!date) {
            std::cerr << "Data inválida: " << *given[i] << " (use dd/mm/aaaa)" << std::endl;
            return 2;
        }
        bounds[i] = *date;
    }
    ServerSetup setup;
    const std::string status = setup.CarregarConfig();
    if (status != "OK") {
        std::cerr << status << std::endl;
        return 1;
    }
    try {
        setup.journalCsv(bounds[0], bounds[1], std::cout);
    } catch (const std::exception& e) {
        std::cerr << "Erro ao ler o diário de movimentações: " << e.what() << std::endl;
        return 1;
    }
    std::cout.flush();
    return 0;
}

int addUserFromStdin(const std::string& name) {
    const bool usable = !name.empty() && name.front() != ';' && name.front() != '#' &&
                        name.front() != '[' && name.front() > ' ' && name.back() > ' ' &&
                        name.find_first_of("=:\r\n") == std::string::npos;
    if (!usable) {
        std::cerr << "Nome de usuário inválido: \"" << name
                  << "\" (não pode ser vazio, nem ter = ou :, nem começar com ; # [ ou espaço)."
                  << std::endl;
        return 2;
    }
    const std::string password = readSecretLine(std::cin);
    if (password.empty()) {
        std::cerr << "Senha vazia: digite a senha do usuário na entrada padrão." << std::endl;
        return 2;
    }
    std::cout << name << "=" << tallyra::service::PasswordHash::make(password) << std::endl;
    return 0;
}

int hashPasswordFromStdin() {
    const std::string password = readSecretLine(std::cin);
    if (password.empty()) {
        std::cerr << "Senha vazia: digite a senha do serviço na entrada padrão." << std::endl;
        return 2;
    }
    std::cout << tallyra::service::PasswordHash::make(password) << std::endl;
    return 0;
}

} // namespace tallyra::app
