#pragma once

#include "server/service/BrowserRoute.h"

#include <vector>

namespace tallyra::console {

class PessoasDiretorio;

// "Pessoas" in the console: who may use the handhelds and who manages the shop.
//   GET  /console/api/pessoas                               -> {"pessoas": [...], "voce": name}
//   POST /console/api/pessoas/adicionar   nome, senha, gerente ("1" or not sent)
//   POST /console/api/pessoas/senha       nome, senha
//   POST /console/api/pessoas/remover     nome
//   POST /console/api/pessoas/gerente     nome, gerente ("1": make manager, "0": take it away)
// Every change answers the list as after it. A password is read from the request only: no
// reply, refusal or log line carries it.
class PessoasConsole final {
public:
    explicit PessoasConsole(PessoasDiretorio& diretorio);

    std::vector<tallyra::service::BrowserRoute> routes();

    tallyra::service::BrowserReply listar(const tallyra::service::BrowserRequest& request);
    tallyra::service::BrowserReply adicionar(const tallyra::service::BrowserRequest& request);
    tallyra::service::BrowserReply trocarSenha(const tallyra::service::BrowserRequest& request);
    tallyra::service::BrowserReply remover(const tallyra::service::BrowserRequest& request);
    tallyra::service::BrowserReply definirGerente(const tallyra::service::BrowserRequest& request);

private:
    PessoasDiretorio& m_diretorio;
};

} // namespace tallyra::console
