#include "server/console/AutoridadeConsole.h"

#include "server/service/TlsIdentity.h"

#include <utility>

namespace tallyra::console {

namespace {

using tallyra::service::BrowserReply;
using tallyra::service::BrowserRequest;
using tallyra::service::BrowserRoute;

std::string escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The steps on Android, each a picture of the screen with the entry to tap.
struct Step {
    const char* picture;
    const char* text;
    const char* title;
    std::vector<std::string> rows;
    int tapped;
};

const std::vector<Step>& androidSteps() {
    static const std::vector<Step> steps{
        {"android-1.svg",
         "Abra <b>Configurações</b> e toque em <b>Segurança</b> (em alguns "
         "aparelhos, <b>Segurança e privacidade</b>).",
         "Configurações",
         {"Rede e Internet", "Aparelhos conectados", "Apps", "Bateria", "Segurança", "Privacidade"},
         4},
        {"android-2.svg",
         "Toque em <b>Mais configurações de segurança</b> (se houver) e depois "
         "em <b>Criptografia e credenciais</b>.",
         "Segurança",
         {"Bloqueio de tela", "Desbloqueio facial", "Encontre meu dispositivo",
          "Criptografia e credenciais", "Apps de administrador"},
         3},
        {"android-3.svg",
         "Toque em <b>Instalar um certificado</b>.",
         "Criptografia e credenciais",
         {"Criptografar telefone", "Tipo de armazenamento", "Credenciais confiáveis",
          "Credenciais do usuário", "Instalar um certificado", "Limpar credenciais"},
         4},
        {"android-4.svg",
         "Toque em <b>Certificado de CA</b> e, no aviso, em <b>Instalar mesmo "
         "assim</b> (o aparelho pede o bloqueio de tela).",
         "Instalar um certificado",
         {"Certificado de CA", "Certificado de usuário da VPN e de apps", "Certificado de Wi-Fi"},
         0},
        {"android-5.svg",
         "Escolha o arquivo <b>tallyra-ca.crt</b> que você baixou (pasta "
         "<b>Downloads</b>). Pronto: abra o coletor de novo.",
         "Downloads",
         {"tallyra-ca.crt"},
         0},
    };
    return steps;
}

const char* const kStyle = R"(body{font-family:sans-serif;margin:0 auto;max-width:40em;padding:1em;
color:#222;line-height:1.4}h1{font-size:1.4em}h2{font-size:1.15em;margin-top:1.6em}
a.baixar{display:inline-block;background:#0b5394;color:#fff;padding:.8em 1.2em;border-radius:.4em;
text-decoration:none;font-size:1.1em}.digital{font-family:monospace;font-size:1.05em;
word-spacing:.3em;background:#f3f3f3;padding:.6em;border-radius:.3em}ol.passos li{margin-bottom:1.4em}
ol.passos img{display:block;width:12em;max-width:100%;margin-top:.5em;border:1px solid #ccc;
border-radius:.6em}.nota{color:#555;font-size:.95em}
)";

} // namespace

AutoridadeConsole::AutoridadeConsole(
    std::function<std::shared_ptr<const tallyra::service::TlsIdentity>()> authority,
    TrustReports& reports)
    : m_authority(std::move(authority))
    , m_reports(reports) {}

std::vector<BrowserRoute> AutoridadeConsole::routes() const {
    std::vector<BrowserRoute> routes{
        {"GET", kAutoridadePath,
         [this](const BrowserRequest&) {
             return page();
         }},
        {"GET", std::string(kAutoridadePath) + "/",
         [this](const BrowserRequest&) {
             return page();
         }},
        {"GET", kAutoridadeFile,
         [this](const BrowserRequest&) {
             return file();
         }},
        {"POST", kSituacaoPath,
         [this](const BrowserRequest& request) {
             return situacao(request);
         }},
        {"GET", "/ca/ca.css",
         [](const BrowserRequest&) {
             return BrowserReply{200, "text/css; charset=utf-8", kStyle, {}};
         }},
    };
    for (const Step& step : androidSteps())
        routes.push_back(
            {"GET", std::string("/ca/") + step.picture, [&step](const BrowserRequest&) {
                 return BrowserReply{200,
                                     "image/svg+xml",
                                     phoneStepSvg(step.title, step.rows, step.tapped),
                                     {{"Cache-Control", "max-age=86400"}}};
             }});
    return routes;
}

BrowserReply AutoridadeConsole::page() const {
    const auto authority = m_authority();
    std::string html = "<!DOCTYPE html>\n<html lang=\"pt-BR\"><head><meta charset=\"utf-8\">"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                       "<title>Tallyra — confiar neste servidor</title>"
                       "<link rel=\"stylesheet\" href=\"/ca/ca.css\"></head><body>";
    if (!authority) {
        html += "<h1>Confiar neste servidor</h1><p>Este servidor usa um certificado da própria "
                "loja: não há autoridade do Tallyra a instalar. Fale com quem cuida da rede "
                "da loja.</p></body></html>";
        return {404, "text/html; charset=utf-8", std::move(html), {{"Cache-Control", "no-store"}}};
    }
    html += "<h1>Confiar neste servidor</h1>"
            "<p>Instale uma vez, em cada coletor, a autoridade certificadora deste servidor. "
            "Depois disso o navegador abre o coletor sem aviso de segurança, guarda as páginas "
            "para usar sem rede e não esquece a escolha.</p>"
            "<p><a class=\"baixar\" href=\"" +
            std::string(kAutoridadeFile) +
            "\" download=\"tallyra-ca.crt\">Baixar o certificado (tallyra-ca.crt)</a></p>"
            "<p>Confira a impressão digital (SHA-256) com a do console do servidor ou dos "
            "detalhes do certificado no aparelho:</p><p class=\"digital\">" +
            escaped(tallyra::service::groupedFingerprint(authority->fingerprint())) +
            "</p><h2>No Android</h2><ol class=\"passos\">";
    for (const Step& step : androidSteps())
        html += std::string("<li>") + step.text + "<img src=\"/ca/" + step.picture +
                "\" alt=\"\"></li>";
    html += "</ol><p class=\"nota\">O Android pede um bloqueio de tela (PIN, padrão ou senha) "
            "para instalar certificados. Em aparelhos gerenciados, a empresa pode instalar o "
            "arquivo em todos de uma vez.</p>"
            "<h2>No Windows</h2><ol><li>Abra o arquivo <b>tallyra-ca.crt</b> baixado e toque em "
            "<b>Instalar Certificado</b>.</li><li>Escolha <b>Usuário Atual</b> e "
            "<b>Avançar</b>.</li><li>Marque <b>Colocar todos os certificados no repositório a "
            "seguir</b>, toque em <b>Procurar</b> e escolha <b>Autoridades de Certificação Raiz "
            "Confiáveis</b>.</li><li><b>Avançar</b>, <b>Concluir</b> e <b>Sim</b> no aviso "
            "(confira a impressão digital acima).</li></ol></body></html>";
    return {200, "text/html; charset=utf-8", std::move(html), {{"Cache-Control", "no-cache"}}};
}

BrowserReply AutoridadeConsole::file() const {
    const auto authority = m_authority();
    if (!authority)
        return BrowserReply::refusal(404, "Este servidor não tem uma autoridade certificadora "
                                          "própria.");
    // Android and Windows both install an authority from a DER file of this type.
    return {200,
            "application/x-x509-ca-cert",
            authority->certificateDer(),
            {{"Content-Disposition", "attachment; filename=\"tallyra-ca.crt\""},
             {"Cache-Control", "no-cache"}}};
}

BrowserReply AutoridadeConsole::situacao(const BrowserRequest& request) const {
    const std::string value = request.field("confiavel");
    if (value != "1" && value != "0")
        return BrowserReply::refusal(400, "Informe confiavel=1 ou confiavel=0.");
    m_reports.told(request.clientAddress, value == "1");
    return BrowserReply::json("{\"ok\":true}");
}

std::string phoneStepSvg(const std::string& title, const std::vector<std::string>& rows,
                         int tapped) {
    // A 180 × 320 phone: its frame, a title bar, one row every 36 units.
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 180 320\" "
                      "font-family=\"sans-serif\">"
                      "<rect x=\"2\" y=\"2\" width=\"176\" height=\"316\" rx=\"18\" "
                      "fill=\"#fff\" stroke=\"#333\" stroke-width=\"3\"/>"
                      "<rect x=\"10\" y=\"22\" width=\"160\" height=\"34\" fill=\"#e8eef7\"/>"
                      "<text x=\"18\" y=\"44\" font-size=\"" +
                      std::string(title.size() > 20 ? "11\" textLength=\"144\" lengthAdjust=\"spacingAndGlyphs"
                                                    : "12") +
                      "\" font-weight=\"bold\" fill=\"#123\">" + escaped(title) + "</text>";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int y = 62 + static_cast<int>(i) * 36;
        const bool mark = static_cast<int>(i) == tapped;
        if (mark)
            svg += "<rect x=\"12\" y=\"" + std::to_string(y) +
                   "\" width=\"156\" height=\"32\" rx=\"6\" fill=\"#fff3c4\" stroke=\"#d08a00\" "
                   "stroke-width=\"2\"/>";
        // Long entries are squeezed to leave room for the fingertip.
        const std::string fit = rows[i].size() > 22
                                    ? "\" textLength=\"128\" lengthAdjust=\"spacingAndGlyphs"
                                    : "";
        svg += "<text x=\"20\" y=\"" + std::to_string(y + 20) + "\" font-size=\"10.5" + fit +
               "\" fill=\"" + (mark ? "#000" : "#444") + "\">" + escaped(rows[i]) + "</text>";
        if (mark)
            // A fingertip on the entry to tap.
            svg += "<circle cx=\"160\" cy=\"" + std::to_string(y + 16) +
                   "\" r=\"5\" fill=\"#d08a00\" fill-opacity=\"0.7\"/>";
        else
            svg += "<line x1=\"16\" x2=\"164\" y1=\"" + std::to_string(y + 32) + "\" y2=\"" +
                   std::to_string(y + 32) + "\" stroke=\"#ddd\"/>";
    }
    return svg + "</svg>";
}

} // namespace tallyra::console
