#pragma once

#include "server/app/PessoasStore.h"
#include "server/console/PessoasDiretorio.h"

#include <functional>
#include <mutex>
#include <vector>

namespace tallyra::app {

// The console's people over the store beside the ini: each change kept in the file, then
// handed to `aplicar` (the running service's users and managers) before it is answered, so
// the next request already meets it. The store's refusals become the operations' errors.
class PessoasDoServico final : public tallyra::console::PessoasDiretorio {
public:
    PessoasDoServico(PessoasStore& store, std::function<void(const std::vector<Pessoa>&)> aplicar);

    std::vector<tallyra::console::PessoaVista> listar() override;
    std::vector<tallyra::console::PessoaVista> adicionar(const std::string& nome,
                                                         const std::string& senha, bool gerente,
                                                         const std::string& quemPede) override;
    std::vector<tallyra::console::PessoaVista> trocarSenha(const std::string& nome,
                                                           const std::string& senha,
                                                           const std::string& quemPede) override;
    std::vector<tallyra::console::PessoaVista> remover(const std::string& nome,
                                                       const std::string& quemPede) override;
    std::vector<tallyra::console::PessoaVista> definirGerente(const std::string& nome, bool gerente,
                                                              const std::string& quemPede) override;

private:
    template <class F> std::vector<tallyra::console::PessoaVista> mudar(F&& change);

    PessoasStore& m_store;
    std::function<void(const std::vector<Pessoa>&)> m_aplicar;
    // Changes reach the service in the order they were kept.
    std::mutex m_mutex;
};

} // namespace tallyra::app
