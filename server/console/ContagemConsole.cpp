#include "server/console/ContagemConsole.h"

#include "server/api/ContagemJson.h"
#include "server/console/BrowserAnswer.h"
#include "server/contagem/ContagemCsv.h"
#include "server/contagem/ContagemEvents.h"
#include "server/contagem/ContagemPainel.h"
#include "server/contagem/ContagemStore.h"
#include "server/contagem/RelatorioContagem.h"
#include "server/core/OperationError.h"
#include "server/db/DbError.h"
#include "server/json/JsonObject.h"
#include "server/json/JsonText.h"
#include "server/text/Excerpt.h"

#include <algorithm>
#include <map>
#include <sstream>

#ifdef TALLYRA_CONSOLE_GZIP
#include <zlib.h>
#endif

namespace tallyra::console {

using tallyra::core::ErrorKind;
using tallyra::core::OperationError;
using tallyra::events::ContagemSessao;
using tallyra::events::LinhaContagem;
using tallyra::events::MarcaContagem;
using tallyra::events::TotaisContagem;
using tallyra::json::JsonObject;
using tallyra::service::BrowserReply;
using tallyra::service::BrowserRequest;
using tallyra::service::BrowserRoute;

namespace {

// The most rows a first answer carries: a tall screen's worth, with room to scroll.
constexpr std::int64_t kMaxPrimeiras = 1000;

bool digitsOnly(const std::string& value) {
    return !value.empty() && value.size() <= 18 &&
           std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A count's id; 0 when the field is empty and `required` is false.
std::int64_t sessionId(const BrowserRequest& r, bool required) {
    const std::string value = r.field("ID");
    if (value.empty() && !required)
        return 0;
    if (value.empty())
        throw OperationError(ErrorKind::InvalidInput, "Informe o ID da contagem.");
    if (!digitsOnly(value) || std::stoll(value) == 0)
        throw OperationError(ErrorKind::InvalidInput,
                             "ID da contagem inválido: " + tallyra::text::excerpt(value));
    return std::stoll(value);
}

// A 0/1 field; empty reads as 0.
bool flag(const BrowserRequest& r, const char* name) {
    const std::string value = r.field(name);
    if (value.empty() || value == "0")
        return false;
    if (value == "1")
        return true;
    throw OperationError(ErrorKind::InvalidInput,
                         std::string(name) + " deve ser 0 ou 1: " + tallyra::text::excerpt(value));
}

// A figure of the page's mark: digits, 0 when not sent.
std::int64_t markField(const BrowserRequest& r, const char* name) {
    const std::string value = r.field(name);
    if (value.empty())
        return 0;
    if (!digitsOnly(value))
        throw OperationError(ErrorKind::InvalidInput,
                             std::string(name) + " inválido: " + tallyra::text::excerpt(value));
    return std::stoll(value);
}

JsonObject sessionJson(const ContagemSessao& s) {
    JsonObject json;
    tallyra::api::writeSessao(json, s);
    tallyra::api::writeSituacao(json, s);
    return json;
}

// The figures, with the names of the handhelds' contagemSituacao.
std::string totalsJson(const TotaisContagem& t) {
    JsonObject json;
    return tallyra::api::writeTotais(json, t).str();
}

std::string markJson(const MarcaContagem& m) {
    return JsonObject()
        .integer("ITEM", m.item)
        .integer("DESFEITAS", m.desfeitas)
        .integer("DESCONHECIDOS", m.desconhecidos)
        .integer("MOVIMENTO", m.movimento)
        .text("SITUACAO", m.situacao)
        .str();
}

// Appends `"NAME":[v,v,...]` of one column of the rows.
template <class F>
void column(std::string& out, const char* name, const std::vector<LinhaContagem>& rows, F&& write) {
    out += '"';
    out += name;
    out += "\":[";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i)
            out += ',';
        write(out, rows[i]);
    }
    out += ']';
}

// The names that many rows share (counters, places), sent once each and named by their index.
class Names {
public:
    int index(const std::string& name) {
        const auto [it, added] = m_index.try_emplace(name, static_cast<int>(m_names.size()));
        if (added)
            m_names.push_back(name);
        return it->second;
    }
    void write(std::string& out) const {
        out += '[';
        for (std::size_t i = 0; i < m_names.size(); ++i) {
            if (i)
                out += ',';
            out += '"';
            tallyra::json::appendPlainEscaped(out, m_names[i]);
            out += '"';
        }
        out += ']';
    }

private:
    std::map<std::string, int> m_index;
    std::vector<std::string> m_names;
};

// The rows column by column, so that 100.000 products travel as a few long arrays instead of
// 100.000 objects repeating their keys: "LINHAS" (every row: code, description, expected,
// cost), "CONTADOS" (the counted ones among them, by their index in LINHAS: counted, moved,
// who counted how much, where), and the names those use ("CONTADORES", "LOCAIS").
std::string rowsJson(const std::vector<LinhaContagem>& rows) {
    using tallyra::json::formatNumber;
    std::string out;
    out.reserve(rows.size() * 56 + 256);
    out += "\"LINHAS\":{";
    column(out, "CODIGO", rows,
           [](std::string& o, const LinhaContagem& l) { o += std::to_string(l.codigo); });
    out += ',';
    column(out, "DESCRICAO", rows, [](std::string& o, const LinhaContagem& l) {
        o += '"';
        tallyra::json::appendPlainEscaped(o, l.descricao);
        o += '"';
    });
    out += ',';
    column(out, "ESPERADO", rows,
           [](std::string& o, const LinhaContagem& l) { o += formatNumber(l.esperado); });
    out += ',';
    column(out, "CUSTO", rows, [](std::string& o, const LinhaContagem& l) {
        o += l.precoCusto ? formatNumber(*l.precoCusto) : std::string("null");
    });
    out += "},\"CONTADOS\":{";
    std::vector<LinhaContagem> contados;
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].contada) {
            contados.push_back(rows[i]);
            indices.push_back(i);
        }
    out += "\"LINHA\":[";
    for (std::size_t i = 0; i < indices.size(); ++i)
        out += (i ? "," : "") + std::to_string(indices[i]);
    out += "],";
    column(out, "CONTADO", contados,
           [](std::string& o, const LinhaContagem& l) { o += formatNumber(l.contado); });
    out += ',';
    column(out, "MOVIMENTADO", contados,
           [](std::string& o, const LinhaContagem& l) { o += l.movimentada ? '1' : '0'; });
    Names counters, places;
    out += ',';
    column(out, "POR", contados, [&](std::string& o, const LinhaContagem& l) {
        // [counter, quantity, counter, quantity, ...] in the order they first counted it.
        o += '[';
        for (std::size_t i = 0; i < l.porUsuario.size(); ++i)
            o += (i ? "," : "") + std::to_string(counters.index(l.porUsuario[i].first)) + "," +
                 formatNumber(l.porUsuario[i].second);
        o += ']';
    });
    out += ',';
    column(out, "LOCAIS", contados, [&](std::string& o, const LinhaContagem& l) {
        o += '[';
        for (std::size_t i = 0; i < l.locais.size(); ++i)
            o += (i ? "," : "") + std::to_string(places.index(l.locais[i]));
        o += ']';
    });
    out += "},\"CONTADORES\":";
    counters.write(out);
    out += ",\"LOCAIS\":";
    places.write(out);
    return out;
}

// The long replies keep the charset in their type, which the HTTP library does not compress:
// it would compress with brotli at its best quality, seconds of the service's CPU for 100.000
// products (about 5,9 MB), taken from the handhelds' requests. The page says it takes gzip
// (GZIP=1: every browser's fetch decodes it); then the reply is compressed here at the fastest
// level, some 60 ms for those 5,9 MB, to about a fifth. A build without zlib sends it plain.
BrowserReply largeJson(std::string body, const BrowserRequest& r) {
#ifdef TALLYRA_CONSOLE_GZIP
    if (r.field("GZIP") == "1") {
        z_stream z{};
        if (deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK) {
            std::string out(deflateBound(&z, static_cast<uLong>(body.size())), '\0');
            z.next_in = reinterpret_cast<Bytef*>(body.data());
            z.avail_in = static_cast<uInt>(body.size());
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = static_cast<uInt>(out.size());
            const int done = deflate(&z, Z_FINISH);
            out.resize(z.total_out);
            deflateEnd(&z);
            if (done == Z_STREAM_END) {
                BrowserReply reply = BrowserReply::json(std::move(out));
                reply.headers.emplace_back("Content-Encoding", "gzip");
                return reply;
            }
        }
    }
#else
    (void)r;
#endif
    return BrowserReply::json(std::move(body));
}

std::string integersJson(const std::vector<std::int64_t>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i)
        out += (i ? "," : "") + std::to_string(values[i]);
    return out + "]";
}

std::string textsJson(const std::vector<std::string>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        out += i ? ",\"" : "\"";
        tallyra::json::appendPlainEscaped(out, values[i]);
        out += '"';
    }
    return out + "]";
}

} // namespace

ContagemConsole::ContagemConsole(tallyra::events::ContagemEvents& contagem,
                                 std::function<tallyra::db::ConnectionParams()> params)
    : m_contagem(contagem)
    , m_params(std::move(params)) {}

ContagemConsole::~ContagemConsole() = default;

tallyra::events::LeitorPainel& ContagemConsole::leitor() {
    std::lock_guard lock(m_leitorLock);
    if (!m_leitor)
        m_leitor = std::make_unique<tallyra::events::LeitorPainel>(m_params());
    return *m_leitor;
}

std::vector<BrowserRoute> ContagemConsole::routes() {
    auto bind = [this](BrowserReply (ContagemConsole::*method)(const BrowserRequest&)) {
        return [this, method](const BrowserRequest& r) {
            return (this->*method)(r);
        };
    };
    return {
        {"GET", "/console/api/contagem/catalogo", bind(&ContagemConsole::catalogo)},
        {"GET", "/console/api/contagem/mudancas", bind(&ContagemConsole::mudancas)},
        {"GET", "/console/api/contagens", bind(&ContagemConsole::contagens)},
        {"GET", "/console/api/contagem/aplicar", bind(&ContagemConsole::previa)},
        {"GET", "/console/api/contagem/csv", bind(&ContagemConsole::csv)},
        {"GET", "/console/api/contagem/relatorio", bind(&ContagemConsole::relatorio)},
        {"POST", "/console/api/contagem/abrir", bind(&ContagemConsole::abrir)},
        {"POST", "/console/api/contagem/aplicar", bind(&ContagemConsole::aplicar)},
        {"POST", "/console/api/contagem/cancelar", bind(&ContagemConsole::cancelar)},
    };
}

BrowserReply ContagemConsole::catalogo(const BrowserRequest& r) {
    return answering([&] {
        m_contagem.exigirGerente(r.person);
        std::int64_t id = sessionId(r, false);
        // Also makes the count's tables where they are missing, before the reader reads them.
        const auto aberta = m_contagem.aberta();
        if (id == 0) {
            if (!aberta)
                return BrowserReply::json("{\"SESSAO\":null}");
            id = aberta->id;
        }
        // PRIMEIRAS=N: only the first N rows (a screen's worth, at most kMaxPrimeiras), which
        // the page shows while the whole catalogue is on its way.
        const std::int64_t primeiras = markField(r, "PRIMEIRAS");
        if (primeiras > kMaxPrimeiras)
            throw OperationError(ErrorKind::InvalidInput, "PRIMEIRAS deve ser no máximo " +
                                                              std::to_string(kMaxPrimeiras) + ".");
        auto& reader = leitor();
        // The mark before the rows: an entry landing in between is in the rows and after the
        // mark, so the page reads it again rather than misses it.
        const MarcaContagem marca = reader.marcaDe(id);
        const tallyra::events::PainelContagem painel =
            primeiras > 0 ? reader.inicio(id, primeiras) : reader.ler(id, true);
        std::string out = "{\"SESSAO\":" + sessionJson(painel.sessao).str() +
                          ",\"TOTAIS\":" + totalsJson(painel.totais) +
                          ",\"MARCA\":" + markJson(marca) + ",";
        out += rowsJson(painel.linhas);
        out += '}';
        return largeJson(std::move(out), r);
    });
}

BrowserReply ContagemConsole::mudancas(const BrowserRequest& r) {
    return answering([&] {
        m_contagem.exigirGerente(r.person);
        const std::int64_t id = sessionId(r, true);
        const MarcaContagem desde{markField(r, "ITEM"), markField(r, "DESFEITAS"),
                                  markField(r, "DESCONHECIDOS"), markField(r, "MOVIMENTO"),
                                  r.field("SITUACAO")};
        auto& reader = leitor();
        const tallyra::events::MudancasContagem m = reader.mudancas(id, desde);
        const bool movimentados = flag(r, "MOVIMENTADOS");
        if (m.marca == desde && !movimentados)
            return BrowserReply::json("{\"MUDOU\":false,\"MARCA\":" + markJson(m.marca) + "}");
        const auto [sessao, totais] = reader.totais(id);
        std::string out = "{\"MUDOU\":true,\"MARCA\":" + markJson(m.marca) +
                          ",\"SESSAO\":" + sessionJson(sessao).str() +
                          ",\"TOTAIS\":" + totalsJson(totais) + ",";
        if (movimentados)
            out += "\"MOVIMENTADOS\":" + integersJson(reader.movimentados(id)) + ",";
        out += rowsJson(m.linhas);
        out += '}';
        return largeJson(std::move(out), r);
    });
}

BrowserReply ContagemConsole::contagens(const BrowserRequest& r) {
    return answering([&] {
        m_contagem.exigirGerente(r.person);
        m_contagem.aberta(); // the tables, where they are missing
        std::vector<std::string> rows;
        for (const ContagemSessao& s : leitor().sessoes())
            rows.push_back(sessionJson(s).str());
        return BrowserReply::json(tallyra::json::jsonArray(rows));
    });
}

BrowserReply ContagemConsole::previa(const BrowserRequest& r) {
    return answering([&] {
        m_contagem.exigirGerente(r.person);
        const std::int64_t id = sessionId(r, true);
        // The stocks now, for the products never counted that the apply may zero.
        const tallyra::events::PainelContagem painel = leitor().ler(id, true);
        const tallyra::events::ResumoAplicacao resumo =
            tallyra::events::resumoAplicacao(painel.linhas);
        const std::string semNoticias =
            tallyra::events::ContagemEvents::nomesSemNoticias(m_contagem.semNoticias(id));
        return BrowserReply::json(
            JsonObject()
                .raw("SESSAO", sessionJson(painel.sessao).str())
                .integer("PRODUTOS_ALTERADOS", resumo.alterados)
                .number("VALOR_SOBRA", resumo.valorSobra)
                .number("VALOR_FALTA", resumo.valorFalta)
                .integer("NAO_CONTADOS_COM_ESTOQUE", resumo.naoContadosComEstoque)
                .integer("MOVIMENTADOS", painel.totais.movimentados)
                .text("SEM_NOTICIAS", semNoticias)
                .str());
    });
}

BrowserReply ContagemConsole::csv(const BrowserRequest& r) {
    return answering([&] {
        m_contagem.exigirGerente(r.person);
        const std::int64_t id = sessionId(r, false);
        const bool naoContados = flag(r, "NAO_CONTADOS");
        const tallyra::events::QuadroContagem quadro = m_contagem.quadro(id, naoContados);
        std::ostringstream out;
        tallyra::events::writeContagemCsv(quadro, out);
        BrowserReply reply{200, "text/csv; charset=utf-8", out.str(), {}};
        reply.headers.emplace_back("Content-Disposition", "attachment; filename=\"contagem-" +
                                                              std::to_string(quadro.sessao.id) +
                                                              ".csv\"");
        return reply;
    });
}

BrowserReply ContagemConsole::relatorio(const BrowserRequest& r) {
    return answering([&] {
        m_contagem.exigirGerente(r.person);
        const std::int64_t id = sessionId(r, false);
        // The counted products and the unknown codes themselves, as the window's PDF has them.
        tallyra::events::QuadroContagem quadro = m_contagem.quadro(id, false);
        const auto [sessao, totais] = leitor().totais(quadro.sessao.id);
        const std::vector<LinhaContagem> linhas =
            tallyra::events::linhasDoPainel({}, std::move(quadro.contados));
        const tallyra::events::RelatorioContagem rel =
            tallyra::events::relatorioContagem(sessao, totais, linhas, quadro.desconhecidos);
        std::vector<std::string> colunas, celulas, sinais;
        for (const auto& c : rel.colunas)
            colunas.push_back(
                JsonObject().text("TITULO", c.titulo).boolean("DIREITA", c.direita).str());
        for (const auto& linha : rel.celulas)
            celulas.push_back(textsJson(linha));
        // Above or below the expected stock, for the colours of the difference.
        for (const LinhaContagem& l : rel.diferencas)
            sinais.push_back(l.diferenca() > 0 ? "1" : "-1");
        return BrowserReply::json(JsonObject()
                                      .integer("ID", rel.id)
                                      .text("TITULO", rel.titulo)
                                      .raw("SESSAO", textsJson(rel.sessao))
                                      .text("TITULO_TABELA", rel.tituloTabela)
                                      .raw("COLUNAS", tallyra::json::jsonArray(colunas))
                                      .raw("CELULAS", tallyra::json::jsonArray(celulas))
                                      .raw("SINAIS", tallyra::json::jsonArray(sinais))
                                      .raw("DESCONHECIDOS", textsJson(rel.desconhecidos))
                                      .text("CONTINUACAO", rel.continuacao)
                                      .text("RODAPE", rel.rodape)
                                      .text("DECLARACAO", rel.declaracao)
                                      .text("ASSINATURA", rel.assinatura)
                                      .text("DATA", rel.data)
                                      .str());
    });
}

BrowserReply ContagemConsole::abrir(const BrowserRequest& r) {
    return answering([&] {
        m_contagem.exigirGerente(r.person);
        const bool cega = flag(r, "CEGA");
        const ContagemSessao s = m_contagem.abrir(r.field("NOME"), cega, r.person);
        return BrowserReply::json(sessionJson(s).str());
    });
}

BrowserReply ContagemConsole::aplicar(const BrowserRequest& r) {
    return answering([&] {
        m_contagem.exigirGerente(r.person);
        const std::int64_t id = sessionId(r, true);
        const bool zerar = flag(r, "ZERAR_NAO_CONTADOS");
        // As for the handhelds' apply: asked first while a counter's handheld is silent.
        if (!flag(r, "SEM_AGUARDAR"))
            m_contagem.recusarSemNoticias(id);
        const tallyra::events::ContagemAplicada a =
            m_contagem.aplicar(id, zerar, r.person, "console (" + r.clientAddress + ")");
        return BrowserReply::json(JsonObject()
                                      .integer("ID", id)
                                      .integer("PRODUTOS_ALTERADOS", a.alterados)
                                      .integer("PRODUTOS_CONFIRMADOS", a.confirmados)
                                      .integer("PRODUTOS_ZERADOS", a.zerados)
                                      .number("VALOR_SOBRA", a.valorSobra)
                                      .number("VALOR_FALTA", a.valorFalta)
                                      .str());
    });
}

BrowserReply ContagemConsole::cancelar(const BrowserRequest& r) {
    return answering([&] {
        m_contagem.exigirGerente(r.person);
        const std::int64_t id = sessionId(r, true);
        m_contagem.cancelar(id, r.person);
        return BrowserReply::json(
            JsonObject().integer("ID", id).text("SITUACAO", "CANCELADA").str());
    });
}

} // namespace tallyra::console
