#include "server/app/ContagemCommand.h"

#include "server/app/Config.h"
#include "server/app/FlatJson.h"
#include "server/app/Platform.h"

#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>

namespace tallyra::app {

namespace {

constexpr const char* kUsage =
    "Uso: ServerTallyra --contagem ACAO --usuario NOME\n"
    "  ACAO: abrir NOME [--cega] | situacao | relatorio [--nao-contados] |\n"
    "        aplicar [--zerar-nao-contados] | cancelar\n"
    "  A senha do gerente vem de TALLYRA_SENHA ou da entrada padrão.\n";

using Fields = std::map<std::string, std::string>;

// An amount at cost as a Brazilian reads it: -28,00.
std::string money(const std::string& number) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", std::strtod(number.c_str(), nullptr));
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

class ServiceCall {
public:
    ServiceCall(int port, const std::string& user, const std::string& password)
        : m_client("127.0.0.1", port)
        , m_port(port) {
        m_client.set_basic_auth(user, password);
        m_client.set_connection_timeout(5);
        // Applying a large count takes a while.
        m_client.set_read_timeout(300);
    }

    // The reply body of a 200; otherwise says why on standard error and answers nothing.
    std::optional<std::string> post(const std::string& event, const httplib::Params& fields) {
        auto res = m_client.Post("/" + event, fields);
        if (!res) {
            std::cerr << "Não foi possível falar com o serviço em 127.0.0.1:" << m_port
                      << " (ele está rodando?)." << std::endl;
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
        auto read = readFlatJson(*body);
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
    int m_port;
};

int situacao(ServiceCall& call) {
    const auto s = call.postForFields("contagemSituacao", {});
    if (!s)
        return 1;
    const std::string estado = get(*s, "SITUACAO") == "ABERTA"     ? "aberta"
                               : get(*s, "SITUACAO") == "APLICADA" ? "aplicada"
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
              << money(get(*s, "VALOR_FALTA")) << ")\n"
              << "Códigos não cadastrados: " << get(*s, "CODIGOS_DESCONHECIDOS") << std::endl;
    return 0;
}

} // namespace

int runContagemCommand(const std::vector<std::string>& args) {
    std::string action, nome, usuario;
    bool cega = false, naoContados = false, zerar = false;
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
    std::string ignored;
    ServiceCall call(LerConfigServico(configPath(), ignored).port, usuario, password);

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
    const auto a = call.postForFields("contagemAplicar",
                                      {{"ID", *id}, {"ZERAR_NAO_CONTADOS", zerar ? "1" : "0"}});
    if (!a)
        return 1;
    std::cout << "Contagem " << *id << " aplicada: " << get(*a, "PRODUTOS_ALTERADOS")
              << " produtos alterados, " << get(*a, "PRODUTOS_CONFIRMADOS") << " confirmados, "
              << get(*a, "PRODUTOS_ZERADOS") << " zerados; a custo, sobra "
              << money(get(*a, "VALOR_SOBRA")) << " e falta " << money(get(*a, "VALOR_FALTA"))
              << "." << std::endl;
    return 0;
}

} // namespace tallyra::app
