#pragma once

#include "server/service/ServiceHost.h"

#include <string>
#include <vector>

namespace tallyra::service {
class ParamSet;
}

namespace tallyra::events {
class ContagemEvents;
}

namespace tallyra::api {

// The stock count's operations as the service answers them: the handhelds' (any signed-in
// user: `contagemAberta`, `RegistrarContagem`, `DesfazerContagem`, `listarContagem`) and the
// managers' (`contagemAbrir`, `contagemSituacao`, `contagemRelatorio`, `contagemAplicar`,
// `contagemCancelar`, `contagemSemNoticias`; refused to anyone else before anything is read).
// Each reads its request into the count's typed call and writes its reply: plain JSON (the
// report: CSV); refusals a Portuguese text with the status of the error table.
class ContagemApi final {
public:
    explicit ContagemApi(tallyra::events::ContagemEvents& contagem);
    ContagemApi(const ContagemApi&) = delete;
    ContagemApi& operator=(const ContagemApi&) = delete;

    // POST only: they change data, so that a link or a crawler never stores an entry.
    std::vector<tallyra::service::EventDefinition> events();

    void contagemAberta(const tallyra::service::ParamSet& params, std::string& result);
    void RegistrarContagem(const tallyra::service::ParamSet& params, std::string& result);
    void DesfazerContagem(const tallyra::service::ParamSet& params, std::string& result);
    void listarContagem(const tallyra::service::ParamSet& params, std::string& result);

    void contagemAbrir(const tallyra::service::ParamSet& params, std::string& result);
    void contagemSituacao(const tallyra::service::ParamSet& params, std::string& result);
    void contagemRelatorio(const tallyra::service::ParamSet& params, std::string& result);
    void contagemAplicar(const tallyra::service::ParamSet& params, std::string& result);
    void contagemCancelar(const tallyra::service::ParamSet& params, std::string& result);
    // The counters whose handheld was not heard from since their latest entry:
    // {"ID", "QUANTOS", "CONTADORES": "ana (última leitura recebida em …)"}.
    void contagemSemNoticias(const tallyra::service::ParamSet& params, std::string& result);

private:
    tallyra::events::ContagemEvents& m_contagem;
};

} // namespace tallyra::api
