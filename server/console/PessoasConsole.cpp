#include "server/console/PessoasConsole.h"

#include "server/console/BrowserAnswer.h"

#include "server/api/ErrorTable.h"
#include "server/console/PessoasDiretorio.h"
#include "server/core/OperationError.h"
#include "server/json/JsonObject.h"

namespace tallyra::console {

using tallyra::core::ErrorKind;
using tallyra::core::OperationError;
using tallyra::service::BrowserReply;
using tallyra::service::BrowserRequest;

namespace {

std::string listaJson(const std::vector<PessoaVista>& pessoas, const std::string& voce) {
    std::vector<std::string> rows;
    rows.reserve(pessoas.size());
    for (const PessoaVista& p : pessoas)
        rows.push_back(tallyra::json::JsonObject()
                           .text("nome", p.nome)
                           .boolean("gerente", p.gerente)
                           .boolean("doConsole", p.doConsole)
                           .str());
    return tallyra::json::JsonObject()
        .raw("pessoas", tallyra::json::jsonArray(rows))
        .text("voce", voce)
        .str();
}

std::string exigido(const BrowserRequest& request, const char* campo, const char* falta) {
    std::string value = request.field(campo);
    if (value.empty())
        throw OperationError(ErrorKind::InvalidInput, falta);
    return value;
}

bool simOuNao(const BrowserRequest& request, const char* campo) {
    const std::string value = request.field(campo);
    if (value.empty() || value == "0")
        return false;
    if (value == "1")
        return true;
    throw OperationError(ErrorKind::InvalidInput,
                         std::string("Valor de ") + campo + " inválido: use 1 (sim) ou 0 (não).");
}

// Runs `work` (the list after a change), answering a refusal with its status and text.
template <class F> BrowserReply withList(const BrowserRequest& request, F&& work) {
    return answering([&] { return BrowserReply::json(listaJson(work(), request.person)); });
}

constexpr const char* kSemNome = "Informe o nome da pessoa.";
constexpr const char* kSemSenha = "Informe a senha.";

} // namespace

PessoasConsole::PessoasConsole(PessoasDiretorio& diretorio)
    : m_diretorio(diretorio) {}

std::vector<tallyra::service::BrowserRoute> PessoasConsole::routes() {
    return {
        {"GET", "/console/api/pessoas",
         [this](const BrowserRequest& r) {
             return listar(r);
         }},
        {"POST", "/console/api/pessoas/adicionar",
         [this](const BrowserRequest& r) {
             return adicionar(r);
         }},
        {"POST", "/console/api/pessoas/senha",
         [this](const BrowserRequest& r) {
             return trocarSenha(r);
         }},
        {"POST", "/console/api/pessoas/remover",
         [this](const BrowserRequest& r) {
             return remover(r);
         }},
        {"POST", "/console/api/pessoas/gerente",
         [this](const BrowserRequest& r) {
             return definirGerente(r);
         }},
    };
}

BrowserReply PessoasConsole::listar(const BrowserRequest& request) {
    return withList(request, [&] { return m_diretorio.listar(); });
}

BrowserReply PessoasConsole::adicionar(const BrowserRequest& request) {
    return withList(request, [&] {
        return m_diretorio.adicionar(exigido(request, "nome", kSemNome),
                                     exigido(request, "senha", kSemSenha),
                                     simOuNao(request, "gerente"), request.person);
    });
}

BrowserReply PessoasConsole::trocarSenha(const BrowserRequest& request) {
    return withList(request, [&] {
        return m_diretorio.trocarSenha(exigido(request, "nome", kSemNome),
                                       exigido(request, "senha", kSemSenha), request.person);
    });
}

BrowserReply PessoasConsole::remover(const BrowserRequest& request) {
    return withList(request, [&] {
        return m_diretorio.remover(exigido(request, "nome", kSemNome), request.person);
    });
}

BrowserReply PessoasConsole::definirGerente(const BrowserRequest& request) {
    return withList(request, [&] {
        const std::string nome = exigido(request, "nome", kSemNome);
        if (request.field("gerente").empty())
            throw OperationError(
                ErrorKind::InvalidInput,
                "Informe se a pessoa passa a ser gerente (1) ou deixa de ser (0).");
        return m_diretorio.definirGerente(nome, simOuNao(request, "gerente"), request.person);
    });
}

} // namespace tallyra::console
