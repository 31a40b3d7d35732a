#include "server/app/ContagemCommand.h"

#include "server/app/Config.h"
#include "server/app/Platform.h"
#include "server/json/FlatJson.h"
#include "server/service/TlsIdentity.h"

#include <httplib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace tallyra::app {

namespace {

constexpr const char* kUsage =
    "Uso: ServerTallyra --contagem ACAO --usuario NOME\n"
    "  ACAO: abrir NOME [--cega] | situacao | relatorio [--nao-contados] |\n"
    "        aplicar [--zerar-nao-contados] [--sem-aguardar] | cancelar\n"
    "  A senha do gerente vem de TALLYRA_SENHA ou da entrada padrão.\n"
    "  aplicar pergunta antes quando há coletores sem notícias desde a última leitura\n"
    "  (sem terminal, não aplica); --sem-aguardar aplica assim mesmo.\n";

using Fields = std::map<std::string, std::string>;

// An amount at cost as a Brazilian reads it: -28,00. After the word "falta" the amount is
// already below, and is written without its sign.
std::string money(const std::string& number, bool semSinal = false) {
    const double value = std::strtod(number.c_str(), nullptr);
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", semSinal ? std::fabs(value) : value);
    std::string out = text;
    for (char& c : out)
        if (c == '.')
            c = ',';
    return out;
}

std::string get(const Fields& fields, const char* name) {
    const auto it = fields.find(name);
    return it == fields.end() ? std::string() : it->second;
}

// The name to reach the local service as over HTTPS, checked against its certificate:
// 127.0.0.1 when the certificate names that address (the service's own always does), or else
// the first name it carries, which is then resolved to 127.0.0.1 here. Empty when the file is
// not a certificate.
std::string certificateHost(const std::filesystem::path& file) {
    tallyra::service::CertificateNames names;
    try {
        names = tallyra::service::certificateNames(file);
    } catch (const std::runtime_error&) {
        return {};
    }
    const auto& addresses = names.ipv4Addresses;
    if (names.dnsNames.empty() ||
        std::find(addresses.begin(), addresses.end(), "127.0.0.1") != addresses.end())
        return "127.0.0.1";
    return names.dnsNames.front();
}

// How the command reaches the running service: HTTPS on the secure port whenever the service's
// certificate file is there, trusting that certificate alone (no authority, no other
// certificate, nothing sent before it is verified); plain HTTP only when there is no
// certificate and the plain port is open.
struct ServiceTarget {
    bool secure = false;
    std::string host = "127.0.0.1";
    int port = 0;
    std::filesystem::path certificate;
    std::string problem; // why the service cannot be reached; empty when it can
};

ServiceTarget serviceTarget() {
    std::string ignored;
    const tallyra::service::ServiceSettings settings = LerConfigServico(configPath(), ignored);
    ServiceTarget target;
    std::string warning;
    const auto files = LerConfigCertificado(configPath(), warning);
    std::error_code error;
    if (files && std::filesystem::exists(files->certificate, error)) {
        target.secure = true;
        target.port = settings.securePort;
        target.certificate = files->certificate;
        target.host = certificateHost(files->certificate);
        if (target.host.empty()) {
            const std::u8string path = files->certificate.u8string();
            target.problem =
                "O certificado " + std::string(path.begin(), path.end()) + " não pôde ser lido.";
        }
        return target;
    }
    target.port = settings.port;
    if (!settings.plainHttp)
        target.problem = "O serviço só aceita HTTPS (SomenteSeguro=1), mas o certificado dele "
                         "não foi encontrado" +
                         (files ? " em " + files->certificate.string() : std::string()) + ".";
    return target;
}

class ServiceCall {
public:
    ServiceCall(const ServiceTarget& target, const std::string& user, const std::string& password)
        : m_client((target.secure ? "https://" : "http://") + target.host + ":" +
                   std::to_string(target.port))
        , m_target(target) {
        if (target.secure) {
            if (target.host != "127.0.0.1")
                m_client.set_hostname_addr_map({{target.host, "127.0.0.1"}});
            // Only the service's own certificate is trusted; it counts as trusted by itself,
            // also when an authority of the shop signed it.
            m_client.set_ca_cert_path(target.certificate.string());
            m_client.enable_server_certificate_verification(true);
            tallyra::service::trustCertificatesByThemselves(m_client.ssl_context());
        }
        m_client.set_basic_auth(user, password);
        m_client.set_connection_timeout(5);
        // Applying a large count takes a while.
        m_client.set_read_timeout(300);
    }

    // The reply body of a 200; otherwise says why on standard error and answers nothing.
    std::optional<std::string> post(const std::string& event, const httplib::Params& fields) {
        auto res = m_client.Post("/" + event, fields);
        if (!res && (res.error() == httplib::Error::SSLServerVerification ||
                     res.error() == httplib::Error::SSLLoadingCerts)) {
            const std::u8string path = m_target.certificate.u8string();
            std::cerr << "O serviço em 127.0.0.1:" << m_target.port
                      << " não apresentou o certificado de "
                      << std::string(path.begin(), path.end()) << "; nada foi enviado."
                      << std::endl;
            return std::nullopt;
        }
        if (!res) {
            std::cerr << "Não foi possível falar com o serviço em 127.0.0.1:" << m_target.port
                      << (m_target.secure ? " (HTTPS)" : "") << " (ele está rodando?)."
                      << std::endl;
            return std::nullopt;
        }
        if (res->status == 401) {
            std::cerr << "Usuário ou senha recusados pelo serviço." << std::endl;
            return std::nullopt;
        }
        if (res->status != 200) {
            std::cerr << res->body << std::endl;
            return std::nullopt;
        }
        return res->body;
    }

    std::optional<Fields> postForFields(const std::string& event, const httplib::Params& fields) {
        const auto body = post(event, fields);
        if (!body)
            return std::nullopt;
        auto read = tallyra::json::readFlatJson(*body);
        if (!read)
            std::cerr << "Resposta inesperada do serviço: " << *body << std::endl;
        return read;
    }

    // The open session's id; says so and answers nothing when none is open.
    std::optional<std::string> openSession() {
        const auto open = postForFields("contagemAberta", {});
        if (!open)
            return std::nullopt;
        if (open->empty()) {
            std::cerr << "Nenhuma contagem aberta." << std::endl;
            return std::nullopt;
        }
        return get(*open, "ID");
    }

private:
    httplib::Client m_client;
    ServiceTarget m_target;
};

bool inputIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stdin)) != 0;
#else
    return isatty(STDIN_FILENO) != 0;
#endif
}

int situacao(ServiceCall& call) {
    const auto s = call.postForFields("contagemSituacao", {});
    if (!s)
        return 1;
    const std::string situacao = get(*s, "SITUACAO");
    const std::string estado = situacao == "ABERTA"      ? "aberta"
                               : situacao == "APLICANDO" ? "sendo aplicada"
                               : situacao == "APLICADA"  ? "aplicada"
                                                         : "cancelada";
    std::cout << "Contagem " << get(*s, "ID") << ": " << get(*s, "NOME") << " (" << estado
              << (get(*s, "CEGA") == "true" ? ", cega" : "") << ")\n"
              << "Aberta em " << get(*s, "ABERTA_EM") << " por " << get(*s, "ABERTA_POR") << "\n";
    if (!get(*s, "ENCERRADA_EM").empty())
        std::cout << (estado == "aplicada" ? "Aplicada" : "Cancelada") << " em "
                  << get(*s, "ENCERRADA_EM") << " por " << get(*s, "ENCERRADA_POR") << "\n";
    std::cout << "Produtos contados: " << get(*s, "PRODUTOS_CONTADOS") << " de "
              << get(*s, "PRODUTOS_CATALOGO") << "\n"
              << "Leituras: " << get(*s, "LEITURAS") << " (" << get(*s, "CONTADORES")
              << " contadores)\n"
              << "Produtos com diferença: " << get(*s, "PRODUTOS_COM_DIFERENCA") << "\n"
              << "Movimentados depois da primeira leitura: " << get(*s, "MOVIMENTADOS") << "\n"
              << "Valor das diferenças a custo: " << money(get(*s, "VALOR_DIFERENCAS"))
              << " (sobra " << money(get(*s, "VALOR_SOBRA")) << ", falta "
              << money(get(*s, "VALOR_FALTA"), true) << ")\n"
              << "Códigos não cadastrados: " << get(*s, "CODIGOS_DESCONHECIDOS") << std::endl;
    return 0;
}

} // namespace

int runContagemCommand(const std::vector<std::string>& args) {
    std::string action, nome, usuario;
    bool cega = false, naoContados = false, zerar = false, semAguardar = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--usuario" && i + 1 < args.size()) {
            usuario = args[++i];
        } else if (a == "--cega" && action == "abrir") {
            cega = true;
        } else if (a == "--nao-contados" && action == "relatorio") {
            naoContados = true;
        } else if (a == "--zerar-nao-contados" && action == "aplicar") {
            zerar = true;
        } else if (a == "--sem-aguardar" && action == "aplicar") {
            semAguardar = true;
        } else if (action.empty() && (a == "abrir" || a == "situacao" || a == "relatorio" ||
                                      a == "aplicar" || a == "cancelar")) {
            action = a;
        } else if (action == "abrir" && nome.empty() && a.rfind("--", 0) != 0) {
            nome = a;
        } else {
            std::cerr << "Argumento inesperado: " << a << "\n" << kUsage;
            return 2;
        }
    }
    if (action.empty() || usuario.empty() || (action == "abrir" && nome.empty())) {
        std::cerr << kUsage;
        return 2;
    }

    std::string password;
    if (const char* fromEnvironment = std::getenv("TALLYRA_SENHA"))
        password = fromEnvironment;
    else {
        std::cerr << "Senha de " << usuario << ": " << std::flush;
        password = readSecretLine(std::cin);
        std::cerr << std::endl;
    }
    if (password.empty()) {
        std::cerr << "Senha vazia: digite a senha do gerente na entrada padrão ou em "
                     "TALLYRA_SENHA."
                  << std::endl;
        return 2;
    }
    const ServiceTarget target = serviceTarget();
    if (!target.problem.empty()) {
        std::cerr << target.problem << std::endl;
        return 1;
    }
    ServiceCall call(target, usuario, password);

    if (action == "abrir") {
        const auto s =
            call.postForFields("contagemAbrir", {{"NOME", nome}, {"CEGA", cega ? "1" : "0"}});
        if (!s)
            return 1;
        std::cout << "Contagem " << get(*s, "ID") << " aberta: " << get(*s, "NOME")
                  << (get(*s, "CEGA") == "true" ? " (cega)" : "") << std::endl;
        return 0;
    }
    if (action == "situacao")
        return situacao(call);
    if (action == "relatorio") {
        const auto csv =
            call.post("contagemRelatorio", {{"NAO_CONTADOS", naoContados ? "1" : "0"}});
        if (!csv)
            return 1;
        std::cout.write(csv->data(), static_cast<std::streamsize>(csv->size()));
        std::cout.flush();
        return 0;
    }
    const auto id = call.openSession();
    if (!id)
        return 1;
    if (action == "cancelar") {
        if (!call.postForFields("contagemCancelar", {{"ID", *id}}))
            return 1;
        std::cout << "Contagem " << *id << " cancelada." << std::endl;
        return 0;
    }
    // Counters whose handheld went quiet after their latest entry may still hold entries made
    // without network: named, and asked about before anything is applied.
    const auto silenciosos = call.postForFields("contagemSemNoticias", {{"ID", *id}});
    if (!silenciosos)
        return 1;
    if (get(*silenciosos, "QUANTOS") != "0" && !semAguardar) {
        std::cerr << "Coletores sem notícias desde a última leitura: "
                  << get(*silenciosos, "CONTADORES")
                  << ".\nEles podem guardar leituras feitas sem rede que ainda não chegaram; "
                     "aplicar agora as deixa de fora."
                  << std::endl;
        if (!inputIsTerminal()) {
            std::cerr << "Nada foi aplicado. Aplique quando eles voltarem à rede, ou repita com "
                         "--sem-aguardar para aplicar assim mesmo."
                      << std::endl;
            return 1;
        }
        std::cerr << "Aplicar assim mesmo? (s/N) " << std::flush;
        std::string resposta;
        std::getline(std::cin, resposta);
        if (resposta != "s" && resposta != "S" && resposta != "sim") {
            std::cerr << "Nada foi aplicado." << std::endl;
            return 1;
        }
    }
    const auto a = call.postForFields(
        "contagemAplicar",
        {{"ID", *id}, {"ZERAR_NAO_CONTADOS", zerar ? "1" : "0"}, {"SEM_AGUARDAR", "1"}});
    if (!a)
        return 1;
    std::cout << "Contagem " << *id << " aplicada: " << get(*a, "PRODUTOS_ALTERADOS")
              << " produtos alterados, " << get(*a, "PRODUTOS_CONFIRMADOS") << " confirmados, "
              << get(*a, "PRODUTOS_ZERADOS") << " zerados; a custo, sobra "
              << money(get(*a, "VALOR_SOBRA")) << " e falta " << money(get(*a, "VALOR_FALTA"), true)
              << "." << std::endl;
    return 0;
}

} // namespace tallyra::app
