/*
 * Turns the stock count's requests into typed calls on ContagemEvents and writes the results as
 * JSON or CSV text. events() lists the operations and wraps each method in answering(); the method
 * checks its fields, throws OperationError on bad input, calls m_contagem and fills `result`. The
 * managers' methods call exigirGerente first, so a refused user learns nothing about the fields
 * sent. Field checks come before the call that changes data, so a malformed request leaves the
 * count untouched. For replies about a product, its `cega` flag decides which figures are written.
 */
#include "server/api/ContagemApi.h"

#include "server/api/ContagemJson.h"
#include "server/api/ErrorTable.h"
#include "server/api/RequestFields.h"
#include "server/contagem/ContagemCsv.h"
#include "server/contagem/ContagemEvents.h"
#include "server/contagem/ContagemStore.h"
#include "server/core/MomentoFeito.h"
#include "server/core/OperationError.h"
#include "server/core/OperationId.h"
#include "server/json/JsonObject.h"
#include "server/service/ParamSet.h"
#include "server/text/Excerpt.h"
#include "server/text/Numbers.h"
#include "server/text/Utf8.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <sstream>

namespace tallyra::api {

using tallyra::core::ErrorKind;
using tallyra::core::OperationError;
using tallyra::events::ContagemAplicada;
using tallyra::events::ContagemEvents;
using tallyra::events::ContagemPor;
using tallyra::events::ContagemSessao;
using tallyra::events::Leitura;
using tallyra::events::LeituraListada;
using tallyra::events::LeituraRegistrada;
using tallyra::events::ProdutoNaContagem;
using tallyra::events::QuadroContagem;
using tallyra::events::QuantityLimit;
using tallyra::events::UltimaLeitura;
using tallyra::json::jsonArray;
using tallyra::json::JsonObject;
using tallyra::service::DataMode;
using tallyra::service::EventDefinition;
using tallyra::service::ParamSet;

namespace {

// Both limits are in characters, not bytes. The refusals in readEntry spell out 40 and 60 in their
// texts, so a changed limit needs its text changed too.
constexpr std::size_t kMaxLocal = 40;
constexpr std::size_t kMaxCodigoLido = 60;

// A 0/1 field; empty reads as 0.
bool flag(const ParamSet& params, const char* name) {
    const std::string value = params.asText(name);
    if (value.empty() || value == "0")
        return false;
    if (value == "1")
        return true;
    // Other spellings such as "true" or "S" are refused rather than read as 0, so a caller never
    // gets the opposite of what it asked for without noticing.
    throw OperationError(ErrorKind::InvalidInput,
                         std::string(name) + " deve ser 0 ou 1: " + tallyra::text::excerpt(value));
}

// A session id; 0 when the field is empty and `required` is false.
std::int64_t sessionId(const ParamSet& params, bool required) {
    const std::string value = params.asText("ID");
    if (value.empty() && !required)
        return 0;
    if (value.empty())
        throw OperationError(ErrorKind::InvalidInput, "Informe o ID da contagem.");
    // Eighteen digits at most keep std::stoll within 64 bits: 999999999999999999 fits, so the
    // calls below cannot throw out_of_range. Signs and spaces are not digits and are refused as
    // well.
    const bool digits = value.size() <= 18 && std::all_of(value.begin(), value.end(), [](char c) {
                            return c >= '0' && c <= '9';
                        });
    // A sent "0" is refused because 0 is this function's own answer for an empty field. The length
    // test must stay first, since || then skips std::stoll for text it could not convert.
    if (!digits || std::stoll(value) == 0)
        throw OperationError(ErrorKind::InvalidInput,
                             "ID da contagem inválido: " + tallyra::text::excerpt(value));
    return std::stoll(value);
}

// ID_CONTAGEM: the count a handheld made a change in; 0 when an older handheld did not say.
std::int64_t countOfChange(const ParamSet& params) {
    // Same digit rule as sessionId, but an empty field is accepted here. As a sent zero is
    // refused, a result of 0 can only mean that the field was empty.
    const std::string value = params.asText("ID_CONTAGEM");
    if (value.empty())
        return 0;
    const bool digits = value.size() <= 18 && std::all_of(value.begin(), value.end(), [](char c) {
                            return c >= '0' && c <= '9';
                        });
    if (!digits || std::stoll(value) == 0)
        throw OperationError(ErrorKind::InvalidInput,
                             "ID_CONTAGEM inválido: " + tallyra::text::excerpt(value));
    return std::stoll(value);
}

// Builds a named object because writeSessao extends the one it is given; callers may add further
// fields to the result.
JsonObject sessionJson(const ContagemSessao& s) {
    JsonObject json;
    writeSessao(json, s);
    return json;
}

// A product's count after an entry; in a blind session without what was counted or expected.
JsonObject productJson(const ProdutoNaContagem& p) {
    JsonObject json;
    json.integer("CODIGO", p.codigo).text("DESCRICAO", p.descricao).number("MEU", p.meu);
    if (!p.cega)
        json.number("CONTADO", p.contado).number("ESPERADO", p.esperado);
    return json;
}

// Everyone's count of the product by user, for the handheld's "Contado: 12 (ana 8, bia 4)";
// left out of a blind session's replies like CONTADO.
JsonObject& withCountByUser(JsonObject& json, const ProdutoNaContagem& p) {
    // The caller's own object is returned, extended in place or untouched, so it must still be
    // alive when the caller goes on to call str().
    if (p.cega)
        return json;
    std::vector<std::string> users;
    for (const auto& [usuario, qtde] : p.porUsuario)
        users.push_back(JsonObject().text("USUARIO", usuario).number("QTDE", qtde).str());
    return json.raw("CONTADO_POR", jsonArray(users));
}

// Reads and checks one entry completely before anything is registered. The product comes either as
// a code, which fills `codigo`, or as a barcode, which leaves it unset; `codigoLido` keeps the
// text as it was sent in both cases. The checks run in a fixed order, so a request with several
// mistakes is answered with the first one only.
Leitura readEntry(const ParamSet& params, const QuantityLimit& limit) {
    Leitura l;
    const std::string codigo = params.asText("CODIGO");
    l.codBarra = params.asText("CODBARRA");
    // The two emptiness tests are equal when both fields are empty and also when both are filled,
    // so this one comparison refuses both cases.
    if (codigo.empty() == l.codBarra.empty())
        throw OperationError(ErrorKind::InvalidInput, "Informe CODIGO ou CODBARRA (um dos dois).");
    if (!codigo.empty()) {
        // With or without zero padding: "000015" is product 15.
        const bool digits =
            std::all_of(codigo.begin(), codigo.end(), [](char c) { return c >= '0' && c <= '9'; });
        // For "000015" the first other digit is at index 4, leaving 6 - 4 = 2 significant digits,
        // "15". For "000" there is none and the result is npos.
        const std::size_t significant = codigo.find_first_not_of('0');
        if (!digits || (significant != std::string::npos && codigo.size() - significant > 18))
            throw OperationError(ErrorKind::InvalidInput,
                                 "CODIGO inválido: " + tallyra::text::excerpt(codigo));
        // The 18-digit limit counts only from the first significant digit, so padding of any
        // length is accepted and std::stoll still cannot overflow. A code of zeros alone becomes 0
        // and is refused just below.
        l.codigo = significant == std::string::npos ? 0 : std::stoll(codigo.substr(significant));
        // Code 0 is the catalogue's row of what is not listed, not a product on a shelf.
        if (*l.codigo == 0)
            throw OperationError(ErrorKind::NotFound, "Código " + codigo + " não encontrado.");
        l.codigoLido = codigo;
    } else {
        if (tallyra::text::utf8Characters(l.codBarra) > kMaxCodigoLido)
            throw OperationError(ErrorKind::InvalidInput, "CODBARRA com mais de 60 caracteres.");
        l.codigoLido = l.codBarra;
    }
    const std::string qtde = params.asText("QTDE");
    // An empty quantity has its own refusal, as it must not pass for a count of zero, which is a
    // valid entry.
    if (qtde.empty())
        throw OperationError(ErrorKind::InvalidInput, "Informe QTDE.");
    try {
        // A std::runtime_error from the conversion is turned into InvalidInput, so the reply names
        // the field and quotes what was sent.
        l.qtde = tallyra::text::parseDecimal(qtde);
    } catch (const std::runtime_error&) {
        throw OperationError(ErrorKind::InvalidInput,
                             "QTDE inválida: " + tallyra::text::excerpt(qtde));
    }
    // Zero passes on purpose: it records that a product was looked for and none was there.
    if (l.qtde < 0)
        throw OperationError(ErrorKind::InvalidInput,
                             "QTDE não pode ser negativa: " + tallyra::text::excerpt(qtde));
    limit.check(l.qtde, qtde);
    l.local = params.asText("LOCAL");
    if (tallyra::text::hasControlCharacters(l.local))
        throw OperationError(ErrorKind::InvalidInput, "LOCAL com caracteres de controle.");
    if (tallyra::text::utf8Characters(l.local) > kMaxLocal)
        throw OperationError(ErrorKind::InvalidInput, "LOCAL com mais de 40 caracteres.");
    // ID_OPERACAO names the entry from here on: listarContagem returns it for each row and
    // DesfazerContagem takes it to undo one.
    l.idOperacao = operationIdOf(params);
    if (l.idOperacao.empty())
        throw OperationError(ErrorKind::InvalidInput, "Informe ID_OPERACAO (um UUID).");
    // User and address come from the request's own context, not from a field that the handheld
    // fills in.
    l.usuario = params.user();
    l.cliente = params.clientAddress();
    // The server's clock is handed over along with the time sent. When momentoFeito yields no
    // value, feitoEm is an empty string.
    l.feitoEm = tallyra::events::momentoFeito(optionalText(params, "FEITO_EM"), std::time(nullptr))
                    .value_or(std::string());
    l.idContagem = countOfChange(params);
    return l;
}

} // namespace

ContagemApi::ContagemApi(ContagemEvents& contagem)
    : m_contagem(contagem) {}

std::vector<EventDefinition> ContagemApi::events() {
    // Makes the handler for one method. The inner lambda copies `this` and the method pointer,
    // because `bind` itself is gone once events() returns. The handlers therefore point at this
    // object, which must outlive every definition handed out.
    auto bind = [this](void (ContagemApi::*method)(const ParamSet&, std::string&)) {
        // A database that cannot be reached is 503, as for a service that is not there.
        return [this, method](const ParamSet& params, std::string& result) {
            answering([&] { (this->*method)(params, result); }, true);
        };
    };
    // The names here are what clients call. contagemRelatorio is the one entry with DataMode::Csv,
    // matching the CSV its method writes; the others write JSON.
    std::vector<EventDefinition> events{
        {"contagemAberta", DataMode::Raw, {}, bind(&ContagemApi::contagemAberta)},
        {"RegistrarContagem",
         DataMode::Raw,
         {"CODIGO", "CODBARRA", "QTDE", "LOCAL", "ID_OPERACAO", "ID_CONTAGEM"},
         bind(&ContagemApi::RegistrarContagem)},
        {"DesfazerContagem",
         DataMode::Raw,
         {"ID_OPERACAO", "ID_CONTAGEM"},
         bind(&ContagemApi::DesfazerContagem)},
        {"listarContagem", DataMode::Raw, {"pagina"}, bind(&ContagemApi::listarContagem)},
        {"contagemAbrir", DataMode::Raw, {"NOME", "CEGA"}, bind(&ContagemApi::contagemAbrir)},
        {"contagemSituacao", DataMode::Raw, {"ID"}, bind(&ContagemApi::contagemSituacao)},
        {"contagemRelatorio",
         DataMode::Csv,
         {"ID", "NAO_CONTADOS"},
         bind(&ContagemApi::contagemRelatorio)},
        {"contagemAplicar",
         DataMode::Raw,
         {"ID", "ZERAR_NAO_CONTADOS", "SEM_AGUARDAR"},
         bind(&ContagemApi::contagemAplicar)},
        {"contagemCancelar", DataMode::Raw, {"ID"}, bind(&ContagemApi::contagemCancelar)},
        {"contagemSemNoticias", DataMode::Raw, {"ID"}, bind(&ContagemApi::contagemSemNoticias)},
    };
    // Set over the whole list, so an operation added above is POST only without further care.
    for (EventDefinition& e : events)
        e.postOnly = true;
    return events;
}

void ContagemApi::contagemAberta(const ParamSet& params, std::string& result) {
    // With no open count the reply is an empty object rather than an error, so the handheld tells
    // the cases apart by whether ID is present.
    const auto sessao = m_contagem.aberta();
    // Whether this user manages counts: a blind count hides the stock from everyone else's
    // screens.
    result =
        sessao ? sessionJson(*sessao).boolean("GERENTE", m_contagem.isGerente(params.user())).str()
               : "{}";
}

void ContagemApi::RegistrarContagem(const ParamSet& params, std::string& result) {
    const Leitura leitura = readEntry(params, m_contagem.quantityLimit());
    const LeituraRegistrada registered = m_contagem.registrar(leitura);
    // These rows carry user and place but no quantities, and are written for a blind session too,
    // unlike CONTADO and CONTADO_POR.
    std::vector<std::string> who;
    for (const ContagemPor& por : registered.produto.jaContadoPor)
        who.push_back(JsonObject().text("USUARIO", por.usuario).text("LOCAL", por.local).str());
    JsonObject json = productJson(registered.produto);
    json.raw("JA_CONTADO_POR", jsonArray(who));
    result = withCountByUser(json, registered.produto).str();
}

void ContagemApi::DesfazerContagem(const ParamSet& params, std::string& result) {
    const std::string id = operationIdOf(params);
    if (id.empty())
        throw OperationError(ErrorKind::InvalidInput, "Informe ID_OPERACAO (um UUID).");
    const std::int64_t idContagem = countOfChange(params);
    // idContagem is 0 here when the request did not name its count. A refusal is thrown, so the
    // lines below run only after the undo went through.
    const ProdutoNaContagem produto = m_contagem.desfazer(id, params.user(), idContagem);
    JsonObject json = productJson(produto);
    json.text("ID_OPERACAO", id).boolean("DESFEITA", true);
    result = withCountByUser(json, produto).str();
}

void ContagemApi::listarContagem(const ParamSet& params, std::string& result) {
    const std::string pagina = params.asText("pagina");
    // A missing page means the first one, and a number below 1 is raised to 1, so "0" also gives
    // the first page.
    std::int64_t page = 1;
    if (!pagina.empty()) {
        try {
            page = std::max<std::int64_t>(1, tallyra::text::parseInteger(pagina));
        } catch (const std::runtime_error&) {
            throw OperationError(ErrorKind::InvalidInput, "pagina inválida: " + pagina);
        }
    }
    // The listing is asked for with the requesting user, and undone entries in it are marked by
    // DESFEITA.
    const auto entries = m_contagem.listar(params.user(), page);
    std::vector<std::string> rows;
    for (const LeituraListada& e : entries)
        rows.push_back(JsonObject()
                           .text("ID_OPERACAO", e.idOperacao)
                           .integer("CODIGO", e.codigo)
                           .text("DESCRICAO", e.descricao)
                           .number("QTDE", e.qtde)
                           .text("LOCAL", e.local)
                           .text("HORA", e.hora)
                           .boolean("DESFEITA", e.desfeita)
                           .str());
    result = jsonArray(rows);
}

void ContagemApi::contagemAbrir(const ParamSet& params, std::string& result) {
    m_contagem.exigirGerente(params.user());
    // Read before abrir is called, so a bad CEGA is refused without a count having been opened.
    const bool cega = flag(params, "CEGA");
    result = sessionJson(m_contagem.abrir(params.asText("NOME"), cega, params.user())).str();
}

void ContagemApi::contagemSituacao(const ParamSet& params, std::string& result) {
    m_contagem.exigirGerente(params.user());
    // The ID is optional here: an empty one goes on to totais as 0, and the reply's ID comes from
    // the session returned, not from the request.
    const std::int64_t id = sessionId(params, false);
    const auto [s, t] = m_contagem.totais(id);
    JsonObject json = sessionJson(s);
    writeSituacao(json, s);
    result = writeTotais(json, t).str();
}

void ContagemApi::contagemRelatorio(const ParamSet& params, std::string& result) {
    m_contagem.exigirGerente(params.user());
    const std::int64_t id = sessionId(params, false);
    const bool naoContados = flag(params, "NAO_CONTADOS");
    const QuadroContagem quadro = m_contagem.quadro(id, naoContados);
    // The report is built completely in memory, so if writing it throws, `result` holds no
    // half-finished CSV.
    std::ostringstream out;
    tallyra::events::writeContagemCsv(quadro, out);
    result = out.str();
}

void ContagemApi::contagemAplicar(const ParamSet& params, std::string& result) {
    m_contagem.exigirGerente(params.user());
    // Required, unlike in the two reading operations above: a change to the stock must name its
    // count.
    const std::int64_t id = sessionId(params, true);
    const bool zerar = flag(params, "ZERAR_NAO_CONTADOS");
    // The manager is asked first while a counter's handheld is silent (SEM_AGUARDAR=1 applies
    // all the same).
    if (!flag(params, "SEM_AGUARDAR"))
        m_contagem.recusarSemNoticias(id);
    // Reached only after all three fields were read and, without SEM_AGUARDAR, after
    // recusarSemNoticias let the count through. Moving it up would apply a count before those
    // refusals could stop it.
    const ContagemAplicada applied =
        m_contagem.aplicar(id, zerar, params.user(), params.clientAddress());
    result = JsonObject()
                 .integer("ID", id)
                 .integer("PRODUTOS_ALTERADOS", applied.alterados)
                 .integer("PRODUTOS_CONFIRMADOS", applied.confirmados)
                 .integer("PRODUTOS_ZERADOS", applied.zerados)
                 .number("VALOR_SOBRA", applied.valorSobra)
                 .number("VALOR_FALTA", applied.valorFalta)
                 .str();
}

void ContagemApi::contagemCancelar(const ParamSet& params, std::string& result) {
    m_contagem.exigirGerente(params.user());
    const std::int64_t id = sessionId(params, true);
    m_contagem.cancelar(id, params.user());
    // The state is a fixed text rather than read back; it holds because cancelar has returned
    // without throwing.
    result = JsonObject().integer("ID", id).text("SITUACAO", "CANCELADA").str();
}

void ContagemApi::contagemSemNoticias(const ParamSet& params, std::string& result) {
    m_contagem.exigirGerente(params.user());
    const std::int64_t id = sessionId(params, true);
    // Number and names below both come from this one list, so they cannot disagree. Asking changes
    // nothing in the reply to contagemAplicar, which makes its own check.
    const std::vector<UltimaLeitura> silenciosos = m_contagem.semNoticias(id);
    result = JsonObject()
                 .integer("ID", id)
                 .integer("QUANTOS", static_cast<std::int64_t>(silenciosos.size()))
                 .text("CONTADORES", ContagemEvents::nomesSemNoticias(silenciosos))
                 .str();
}

} // namespace tallyra::api
