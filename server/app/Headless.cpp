#include "server/app/Headless.h"

#include "server/app/Config.h"
#include "server/app/StopSignal.h"
#include "server/db/Connection.h"
#include "server/events/Tdm.h"
#include "server/service/PasswordHash.h"
#include "server/service/ServiceHost.h"

#include <QLocale>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

namespace tallyra::app {

namespace {

std::atomic<bool> g_stopRequested{false};

extern "C" void onStopSignal(int) {
    g_stopRequested = true;
}

char regionalDecimalSeparator() {
    const QString point = QLocale::system().decimalPoint();
    return point.size() == 1 && point.at(0).unicode() < 0x80 ? point.at(0).toLatin1() : '.';
}

} // namespace

int runHeadless() {
    static std::mutex outputLock;
    auto say = [](const std::string& line) {
        std::lock_guard lock(outputLock);
        std::cout << line << std::endl;
    };

    tallyra::events::dm = std::make_unique<tallyra::events::Tdm>();
    say("Configuração: " + CarregarConfig());
    std::string warning;
    tallyra::service::ServiceSettings settings = LerConfigServico(warning);
    settings.decimalSeparator = regionalDecimalSeparator();
    if (!warning.empty())
        say("Aviso: " + warning);

    tallyra::service::ServiceHost host;
    host.setServerMethodClass(tallyra::events::Tdm::events(), tallyra::events::Tdm::create);
    host.setSettings(settings);
    host.setRequestLogger([&say](const tallyra::service::RequestLogEntry& e) {
        char ms[32];
        std::snprintf(ms, sizeof ms, "%.1f", e.milliseconds);
        say(e.method + " " + e.path + " " + std::to_string(e.status) + " " + ms + " ms");
    });
    try {
        host.setActive(true);
    } catch (const std::exception& e) {
        say(std::string("Erro: ") + e.what());
        tallyra::events::dm.reset();
        return 1;
    }
    say("Serviço ativo em http://" + settings.address + ":" + std::to_string(host.boundPort()) +
        " (Ctrl+C para parar)");

    StopSignal::wait();

    host.setActive(false);
    tallyra::events::dm.reset();
    tallyra::db::shutdownClient();
    say("Serviço parado.");
    return 0;
}

int hashPasswordFromStdin() {
    std::string password;
    std::getline(std::cin, password);
    while (!password.empty() && (password.back() == '\r' || password.back() == '\n'))
        password.pop_back();
    if (password.empty()) {
        std::cerr << "Senha vazia: digite a senha do serviço na entrada padrão." << std::endl;
        return 2;
    }
    std::cout << tallyra::service::PasswordHash::make(password) << std::endl;
    return 0;
}

} // namespace tallyra::app
