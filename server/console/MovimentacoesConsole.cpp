#include "server/console/MovimentacoesConsole.h"

#include "server/console/BrowserAnswer.h"

#include "server/api/ErrorTable.h"
#include "server/core/OperationError.h"
#include "server/db/DbError.h"
#include "server/json/JsonObject.h"
#include "server/session/DatabaseSession.h"
#include "server/text/Utf8.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <sstream>

namespace tallyra::console {

using tallyra::core::ErrorKind;
using tallyra::core::OperationError;
using tallyra::events::JournalEntry;
using tallyra::events::JournalFilter;
using tallyra::service::BrowserReply;
using tallyra::service::BrowserRequest;

namespace {

OperationError invalid(const std::string& text) {
    return OperationError(ErrorKind::InvalidInput, text);
}

bool allDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// A day as "AAAA-MM-DD", from that form (a date field's) or from dd/mm/aaaa (typed).
std::string day(const std::string& text, const char* which) {
    int year = 0, month = 0, dayOfMonth = 0;
    char end = 0;
    const bool iso =
        std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &year, &month, &dayOfMonth, &end) == 3;
    const bool br =
        !iso && std::sscanf(text.c_str(), "%2d/%2d/%4d%c", &dayOfMonth, &month, &year, &end) == 3;
    const std::chrono::year_month_day date{std::chrono::year(year),
                                           std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(dayOfMonth))};
    if ((!iso && !br) || month < 1 || dayOfMonth < 1 || !date.ok() || year < 1900 || year > 9999)
        throw invalid(std::string("Data ") + which + " inválida: use dd/mm/aaaa.");
    char out[48];
    std::snprintf(out, sizeof out, "%04d-%02d-%02d", year, month, dayOfMonth);
    return out;
}

// A text field a person typed: bounded, one line.
std::string typed(const BrowserRequest& request, const char* name, const char* what,
                  std::size_t maxCharacters) {
    const std::string value = request.field(name);
    if (!tallyra::text::isValidUtf8(value) || tallyra::text::hasControlCharacters(value) ||
        tallyra::text::utf8Characters(value) > maxCharacters)
        throw invalid(std::string(what) + " inválido: até " + std::to_string(maxCharacters) +
                      " caracteres, numa linha só.");
    return value;
}

JournalFilter filterOf(const BrowserRequest& request) {
    JournalFilter filter;
    if (const std::string de = request.field("de"); !de.empty())
        filter.from = day(de, "inicial");
    if (const std::string ate = request.field("ate"); !ate.empty())
        filter.to = day(ate, "final");
    if (!filter.from.empty() && !filter.to.empty() && filter.from > filter.to)
        throw invalid("O período começa depois de terminar: a data inicial passa da final.");
    filter.user = typed(request, "pessoa", "Nome da pessoa", 100);
    // Digits are a product's code; anything else a part of its description.
    const std::string produto = typed(request, "produto", "Produto", 60);
    if (allDigits(produto) && produto.size() <= 18)
        filter.codigo = std::stoll(produto);
    else
        filter.descricao = produto;
    filter.tipo = request.field("tipo");
    if (!filter.tipo.empty() && filter.tipo != "ENTRADA" && filter.tipo != "SAIDA" &&
        filter.tipo != "PRECO" && filter.tipo != "CONTAGEM")
        throw invalid("Tipo de movimento desconhecido: use ENTRADA, SAIDA, PRECO ou CONTAGEM.");
    return filter;
}

// A whole number of a field, from `low` to `high`; nothing when the field was not sent.
std::optional<std::int64_t> whole(const BrowserRequest& request, const char* name, std::int64_t low,
                                  std::int64_t high, const char* refusal) {
    const std::string text = request.field(name);
    if (text.empty())
        return std::nullopt;
    if (!allDigits(text) || text.size() > 18)
        throw invalid(refusal);
    const std::int64_t value = std::stoll(text);
    if (value < low || value > high)
        throw invalid(refusal);
    return value;
}

std::string entryJson(const JournalEntry& e) {
    tallyra::json::JsonObject o;
    o.integer("id", e.id)
        .text("momento", e.momento)
        .text("recebidoEm", e.recebidoEm)
        .text("pessoa", e.user)
        .text("coletor", e.client)
        .text("codigo", e.codigo)
        .text("descricao", e.descricao)
        .text("tipo", e.tipo)
        .number("valor", e.valor);
    if (e.antes)
        o.number("antes", *e.antes);
    else
        o.raw("antes", "null");
    if (e.depois)
        o.number("depois", *e.depois);
    else
        o.raw("depois", "null");
    return o.str();
}

} // namespace

MovimentacoesConsole::MovimentacoesConsole(tallyra::events::DatabaseSession& session)
    : m_session(session) {}

std::vector<tallyra::service::BrowserRoute> MovimentacoesConsole::routes() {
    return {
        {"GET", "/console/api/movimentacoes",
         [this](const BrowserRequest& request) {
             return listar(request);
         }},
        {"GET", "/console/api/movimentacoes.csv",
         [this](const BrowserRequest& request) {
             return csv(request);
         }},
    };
}

BrowserReply MovimentacoesConsole::listar(const BrowserRequest& request) {
    return answering([&] {
        const JournalFilter filter = filterOf(request);
        const auto antes =
            whole(request, "antes", 1, INT64_MAX, "Posição inválida no diário (antes).");
        const auto quantos = whole(request, "quantos", 1, kJanelaMaxima,
                                   "Quantidade de linhas inválida: de 1 a 500.");
        const auto page =
            m_session.journalPage(filter, quantos ? static_cast<int>(*quantos) : kJanela, antes);
        std::vector<std::string> rows;
        rows.reserve(page.entries.size());
        for (const JournalEntry& e : page.entries)
            rows.push_back(entryJson(e));
        return BrowserReply::json(tallyra::json::JsonObject()
                                      .raw("movimentacoes", tallyra::json::jsonArray(rows))
                                      .boolean("mais", page.more)
                                      .text("problema", m_session.journalProblem())
                                      .str());
    });
}

BrowserReply MovimentacoesConsole::csv(const BrowserRequest& request) {
    return answering([&] {
        const JournalFilter filter = filterOf(request);
        std::ostringstream out;
        m_session.journalCsv(filter, out);
        BrowserReply reply{200, "text/csv; charset=utf-8", out.str(), {}};
        reply.headers.emplace_back("Content-Disposition",
                                   "attachment; filename=\"movimentacoes.csv\"");
        return reply;
    });
}

} // namespace tallyra::console
