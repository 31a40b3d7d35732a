#include "server/app/CommandLine.h"

#include "server/app/Config.h"
#include "server/app/Platform.h"
#include "server/app/ServerSetup.h"
#include "server/service/PasswordHash.h"
#include "server/service/TlsIdentity.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>

namespace tallyra::app {

namespace {

// What to do when the database of ServerTallyra.ini is held by another process through the
// embedded engine, most likely the service itself running beside the command.
std::string databaseInUseMessage() {
    std::string database;
    if (const auto settings = LerConfigBanco(configPath()))
        for (const auto& [name, value] : *settings)
            if (name == "Database")
                database = value;
    return "O banco de dados " + database +
           " está em uso por outro programa (o serviço do ServerTallyra?). Pare o serviço ou use "
           "um servidor Firebird para os dois (Database=localhost:" +
           database + " em [Banco de Dados] do ServerTallyra.ini) e tente de novo.";
}

} // namespace

int runHeadless() {
    std::mutex outputLock;
    return runHeadless({[&outputLock](const std::string& line) {
                            std::lock_guard lock(outputLock);
                            std::cout << line << std::endl;
                        },
                        {},
                        {}});
}

int runHeadless(const HeadlessRun& run) {
    // Declared before the set-up, whose stop watch uses them until it is destroyed.
    std::mutex stopLock;
    std::condition_variable stop;
    bool stopRequested = false;
    const auto& say = run.say;

    ServerSetup setup;
    say("Configuração: " + setup.CarregarConfig());
    // The service still starts and attaches as soon as the database is free.
    if (setup.databaseInUse())
        say("Aviso: " + databaseInUseMessage());
    if (!setup.serviceWarning().empty())
        say("Aviso: " + setup.serviceWarning());
    if (!setup.journalWarning().empty())
        say("Aviso: " + setup.journalWarning());
    if (!setup.fingerprint().empty())
        say("Impressão digital: " + tallyra::service::groupedFingerprint(setup.fingerprint()));
    setup.setRequestLogger([&say](const auto& entry) { say(requestLogLine(entry)); });
    setup.setNoticeLogger(say);
    try {
        setup.setActive(true);
    } catch (const std::exception& e) {
        say(std::string("Erro: ") + e.what());
        return 1;
    }
    std::string where;
    if (setup.boundPort())
        where = "http://" + setup.listenAddress() + ":" + std::to_string(setup.boundPort());
    if (setup.boundSecurePort())
        where += (where.empty() ? "" : " e ") + std::string("https://") + setup.listenAddress() +
                 ":" + std::to_string(setup.boundSecurePort());
    say("Serviço ativo em " + where + (run.watchStop ? "" : " (Ctrl+C para parar)"));
    if (run.serving)
        run.serving();

    auto onStop = [&] {
        std::lock_guard lock(stopLock);
        stopRequested = true;
        stop.notify_all();
    };
    if (run.watchStop)
        run.watchStop(onStop);
    else
        setup.watchStopRequests(onStop);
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
    char iso[32];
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
    if (setup.databaseInUse()) {
        std::cerr << databaseInUseMessage() << std::endl;
        return 1;
    }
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

int printFingerprint() {
    std::string warning;
    const auto files = LerConfigCertificado(configPath(), warning);
    if (!files) {
        std::cerr << warning << std::endl;
        return 1;
    }
    std::error_code error;
    // What the handhelds pin: the service's own authority, when it signs the certificate.
    const std::filesystem::path pinned =
        !files->shopOwn && std::filesystem::exists(files->authorityCertificate, error)
            ? files->authorityCertificate
            : files->certificate;
    if (!std::filesystem::exists(pinned, error)) {
        const std::u8string path = files->certificate.u8string();
        std::cerr << "Ainda não há certificado em " << std::string(path.begin(), path.end())
                  << ": o serviço o cria quando inicia pela primeira vez." << std::endl;
        return 1;
    }
    try {
        std::cout << "Impressão digital: "
                  << tallyra::service::groupedFingerprint(
                         tallyra::service::certificateFingerprint(pinned))
                  << std::endl;
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }
    return 0;
}

int writeAuthority(const std::filesystem::path& target) {
    std::string warning;
    const auto files = LerConfigCertificado(configPath(), warning);
    if (!files) {
        std::cerr << warning << std::endl;
        return 1;
    }
    auto text = [](const std::filesystem::path& path) {
        const std::u8string bytes = path.u8string();
        return std::string(bytes.begin(), bytes.end());
    };
    std::error_code error;
    if (files->shopOwn) {
        std::cerr << "O serviço usa o certificado da loja (Certificado= em [Servico]): não há "
                     "autoridade própria a instalar."
                  << std::endl;
        return 1;
    }
    if (!std::filesystem::exists(files->authorityCertificate, error)) {
        std::cerr << "Ainda não há autoridade certificadora em "
                  << text(files->authorityCertificate)
                  << ": o serviço a cria quando inicia pela primeira vez." << std::endl;
        return 1;
    }
    try {
        // Only the certificate, read and written again: the key never leaves its file.
        std::ifstream in(files->authorityCertificate, std::ios::binary);
        const std::string pem{std::istreambuf_iterator<char>(in), {}};
        const std::string fingerprint =
            tallyra::service::certificateFingerprint(files->authorityCertificate);
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        if (!(out << pem) || !out.flush()) {
            std::cerr << "Não foi possível gravar " << text(target) << "." << std::endl;
            return 1;
        }
        std::cout << "Autoridade certificadora gravada em " << text(target)
                  << "\nImpressão digital: " << tallyra::service::groupedFingerprint(fingerprint)
                  << std::endl;
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }
    return 0;
}

int addUserFromStdin(const std::string& name, bool gerente) {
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
    if (gerente)
        std::cerr << "Linha para a seção [Gerentes] do ServerTallyra.ini:" << std::endl;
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
