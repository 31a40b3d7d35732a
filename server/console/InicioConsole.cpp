#include "server/console/InicioConsole.h"

#include "server/console/ConnectionTexts.h"
#include "server/console/QrSvg.h"
#include "server/json/JsonObject.h"

#include <cstdio>

namespace tallyra::console {

namespace {

using tallyra::json::jsonArray;
using tallyra::json::JsonObject;
using Phase = tallyra::search::SearchCopy::State::Phase;

std::string quoted(const std::string& text) {
    // One field's object, {"t": "..."}, to reuse the object's escaping for a bare JSON text.
    const std::string object = JsonObject().text("t", text).str();
    return object.substr(6, object.size() - 7);
}

const char* phaseName(Phase phase) {
    switch (phase) {
    case Phase::SwitchedOff:
        return "desligada";
    case Phase::Stopped:
        return "parada";
    case Phase::Building:
        return "montando";
    case Phase::Ready:
        return "pronta";
    case Phase::Impossible:
        return "indisponivel";
    }
    return "parada";
}

double secondsSince(std::chrono::system_clock::time_point then,
                    std::chrono::system_clock::time_point now) {
    const double seconds = std::chrono::duration<double>(now - then).count();
    return seconds < 0 ? 0 : seconds;
}

bool isLoopback(const std::string& address) {
    return address.rfind("127.", 0) == 0;
}

} // namespace

std::string isoUtc(std::chrono::system_clock::time_point moment) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(moment);
    const auto day = std::chrono::floor<std::chrono::days>(seconds);
    const std::chrono::year_month_day date(day);
    const std::chrono::hh_mm_ss time(seconds - day);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                  int(time.minutes().count()), int(time.seconds().count()));
    return text;
}

InicioConsole::InicioConsole(std::function<InicioState()> state, const RecentHandhelds& handhelds)
    : m_state(std::move(state))
    , m_handhelds(handhelds) {}

tallyra::service::BrowserRoute InicioConsole::route() const {
    return {"GET", "/console/api/inicio", [this](const tallyra::service::BrowserRequest& request) {
                return reply(request);
            }};
}

std::vector<std::string> InicioConsole::handheldAddresses(const InicioState& state) {
    if (!state.listenAddress.empty() && state.listenAddress != "0.0.0.0")
        return {state.listenAddress};
    std::vector<std::string> addresses;
    for (const std::string& address : state.machineAddresses)
        if (!isLoopback(address))
            addresses.push_back(address);
    return addresses;
}

tallyra::service::BrowserReply InicioConsole::reply(const tallyra::service::BrowserRequest&) const {
    const InicioState state = m_state();
    const auto now = std::chrono::system_clock::now();

    JsonObject servico;
    servico.boolean("ligado", state.active)
        .integer("porta", state.openPort)
        .integer("portaSegura", state.openSecurePort)
        .integer("portaColetor", state.handheldPort)
        .integer("portaSeguraColetor", state.handheldSecurePort)
        .text("enderecoEscuta", state.listenAddress)
        .text("aviso", state.serviceWarning)
        .text("avisoMovimentacoes", state.journalWarning)
        .text("banco", state.database)
        .boolean("bancoEmUso", state.databaseInUse);

    std::vector<std::string> enderecos;
    for (const std::string& address : handheldAddresses(state)) {
        const std::string plain = plainConnectionText(address, state.handheldPort);
        const std::string secure =
            secureConnectionText(address, state.handheldSecurePort, state.fingerprint);
        enderecos.push_back(JsonObject()
                                .text("endereco", address)
                                .text("texto", state.handheldPort ? plain : std::string())
                                .text("qr", state.handheldPort ? qrDataUrl(plain) : std::string())
                                .text("textoSeguro", secure)
                                .text("qrSeguro", qrDataUrl(secure))
                                .str());
    }

    std::vector<std::string> linhas;
    for (const std::vector<std::string>& line : fingerprintLines(state.fingerprint)) {
        std::vector<std::string> groups;
        for (const std::string& group : line)
            groups.push_back(quoted(group));
        linhas.push_back(jsonArray(groups));
    }

    std::vector<std::string> conectados;
    for (const RecentHandhelds::Entry& entry : m_handhelds.latest())
        conectados.push_back(JsonObject()
                                 .text("pessoa", entry.person)
                                 .text("endereco", entry.address)
                                 .text("operacao", entry.operation)
                                 .text("ultimo", isoUtc(entry.last))
                                 .number("segundos", secondsSince(entry.last, now))
                                 .integer("pedidos", static_cast<std::int64_t>(entry.requests))
                                 .str());

    // The authority's page, by a QR code a phone opens over plain HTTP (it does not trust the
    // secure port yet), and the handhelds whose browsers still tap through a warning.
    JsonObject autoridade;
    autoridade.text("impressaoDigital", state.authorityFingerprint);
    std::vector<std::string> paginas;
    if (!state.authorityFingerprint.empty())
        for (const std::string& address : handheldAddresses(state)) {
            const std::string url =
                state.handheldPort
                    ? "http://" + address + ":" + std::to_string(state.handheldPort) + "/ca"
                    : "https://" + address + ":" + std::to_string(state.handheldSecurePort) + "/ca";
            paginas.push_back(JsonObject().text("endereco", url).text("qr", qrDataUrl(url)).str());
        }
    std::vector<std::string> semConfianca;
    int confiam = 0;
    for (const TrustReports::Report& report : state.trustReports) {
        if (report.trusted) {
            ++confiam;
            continue;
        }
        std::string pessoa;
        for (const RecentHandhelds::Entry& entry : m_handhelds.latest())
            if (entry.address == report.address) {
                pessoa = entry.person;
                break;
            }
        semConfianca.push_back(JsonObject()
                                   .text("endereco", report.address)
                                   .text("pessoa", pessoa)
                                   .text("ultimo", isoUtc(report.when))
                                   .number("segundos", secondsSince(report.when, now))
                                   .str());
    }
    autoridade.raw("paginas", jsonArray(paginas))
        .raw("semConfianca", jsonArray(semConfianca))
        .integer("confiam", confiam);

    const auto& copy = state.searchCopy;
    JsonObject copia;
    copia.text("situacao", phaseName(copy.phase))
        .integer("produtos", static_cast<std::int64_t>(copy.products))
        .integer("aparte", static_cast<std::int64_t>(copy.apart))
        .integer("bytes", static_cast<std::int64_t>(copy.bytes));
    if (copy.caughtUp)
        copia.text("atualizada", isoUtc(*copy.caughtUp))
            .number("segundos", secondsSince(*copy.caughtUp, now));
    else
        copia.raw("atualizada", "null").raw("segundos", "null");
    copia.text("problema", copy.problem);

    return tallyra::service::BrowserReply::json(
        JsonObject()
            .text("agora", isoUtc(now))
            .text("maquina", state.machineName)
            .raw("servico", servico.str())
            .raw("enderecos", jsonArray(enderecos))
            .text("impressaoDigital", state.fingerprint)
            .raw("impressaoDigitalLinhas", jsonArray(linhas))
            .raw("conectados", jsonArray(conectados))
            .raw("copiaBusca", copia.str())
            .raw("autoridade", autoridade.str())
            .str());
}

} // namespace tallyra::console
