// bench_service_floor: what the service itself can deliver. The real ServiceHost and
// DatabaseQueue serve listarProduto, but the database work is replaced by a fixed amount of
// arithmetic that takes as long as the raw statement and touches no memory, and the reply is
// a fixed listing. With wrk on the same machine, its rate against one job a time is the most
// the service's HTTP, credentials, queue and hand-overs let through; the real service's
// distance from it is what the database work loses inside the service.

#include "server/app/ServerSetup.h"
#include "server/service/ParamSet.h"
#include "server/service/SchedulingPolicy.h"
#include "server/service/ServiceHost.h"
#include "server/session/DatabaseQueue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<bool> g_stop{false};
volatile std::uint64_t g_sink = 0; // keeps the work from being optimised away

extern "C" void onStop(int) {
    g_stop = true;
}

// A fixed amount of work: `rounds` steps of a dependent multiply-add chain.
std::uint64_t work(std::uint64_t rounds) {
    volatile std::uint64_t seed = 88172645463325252ull;
    std::uint64_t x = seed;
    for (std::uint64_t i = 0; i < rounds; ++i)
        x = x * 6364136223846793005ull + 1442695040888963407ull;
    return x;
}

// Rounds of work() that take `micros` on this machine (the fastest of a few tries, as the raw
// loop's rate is that of a warm, undisturbed thread).
std::uint64_t calibrate(double micros) {
    constexpr std::uint64_t kProbe = 1'000'000;
    double best = 1e9;
    for (int i = 0; i < 20; ++i) {
        const auto t0 = Clock::now();
        g_sink = work(kProbe);
        best = std::min(best, std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    return static_cast<std::uint64_t>(micros / best * static_cast<double>(kProbe));
}

void usage() {
    std::cout << "Uso: bench_service_floor --port PORTA --job-us MICROSSEGUNDOS --reply ARQUIVO\n"
                 "                           --user NOME --password-hash HASH\n"
                 "Serve listarProduto em 127.0.0.1 com um trabalho fixo no lugar do banco e a\n"
                 "resposta do arquivo; para com SIGTERM ou Ctrl+C.\n";
}

} // namespace

int main(int argc, char** argv) {
    int port = 0;
    double jobMicros = 0;
    std::string replyFile, user, hash;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i], value = argv[i + 1];
        if (arg == "--port")
            port = std::stoi(value);
        else if (arg == "--job-us")
            jobMicros = std::stod(value);
        else if (arg == "--reply")
            replyFile = value;
        else if (arg == "--user")
            user = value;
        else if (arg == "--password-hash")
            hash = value;
    }
    std::ifstream in(replyFile, std::ios::binary);
    if (port <= 0 || jobMicros <= 0 || !in || user.empty() || hash.empty()) {
        usage();
        return 2;
    }
    const std::string reply{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::uint64_t rounds = calibrate(jobMicros);

    tallyra::events::DatabaseQueue queue;
    // Scheduled as the service's own queue is.
    queue.setSchedulingHook(
        {&tallyra::service::startRunningDatabaseJobs, &tallyra::service::stopRunningDatabaseJobs});
    double jobMicrosTotal = 0; // only touched by the job that has the queue
    long jobs = 0;
    tallyra::service::ServiceHost host;
    host.setEvents(
        {{"listarProduto",
          tallyra::service::DataMode::Raw,
          {"termo_busca", "camerabarras", "pagina"},
          [&](const tallyra::service::ParamSet& params, std::string& result) {
              result = queue.run([&] {
                  // read as the handler reads them
                  params.asText("termo_busca");
                  params.asText("pagina");
                  const auto t0 = Clock::now();
                  g_sink = work(rounds);
                  jobMicrosTotal +=
                      std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
                  ++jobs;
                  return reply;
              });
          }}});
    tallyra::service::ServiceSettings settings;
    settings.address = "127.0.0.1";
    settings.port = port;
    settings.users = {{user, hash}};
    host.setSettings(settings);
    // Every request logged as the headless server logs it.
    std::mutex outputLock;
    host.setRequestLogger([&](const tallyra::service::RequestLogEntry& e) {
        const std::string line = tallyra::app::requestLogLine(e);
        std::lock_guard lock(outputLock);
        std::cout << line << std::endl;
    });
    std::signal(SIGTERM, onStop);
    std::signal(SIGINT, onStop);
    host.setActive(true);
    std::cout << "Serviço ativo em http://127.0.0.1:" << port << " (trabalho de " << jobMicros
              << " µs: " << rounds << " passos)" << std::endl;
    while (!g_stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    host.setActive(false);
    if (jobs)
        std::cout << "Trabalhos: " << jobs << ", " << jobMicrosTotal / static_cast<double>(jobs)
                  << " µs em média" << std::endl;
    return 0;
}
