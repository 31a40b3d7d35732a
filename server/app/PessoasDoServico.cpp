#include "server/app/PessoasDoServico.h"

#include "server/core/OperationError.h"

namespace tallyra::app {

using tallyra::console::PessoaVista;
using tallyra::core::ErrorKind;
using tallyra::core::OperationError;

namespace {

std::vector<PessoaVista> vistas(const std::vector<Pessoa>& pessoas) {
    std::vector<PessoaVista> out;
    out.reserve(pessoas.size());
    for (const Pessoa& p : pessoas)
        out.push_back({p.nome, p.gerente, p.doConsole});
    return out;
}

ErrorKind kindOf(PessoasError::Kind kind) {
    switch (kind) {
    case PessoasError::Kind::NomeInvalido:
    case PessoasError::Kind::SenhaInvalida:
        return ErrorKind::InvalidInput;
    case PessoasError::Kind::NaoExiste:
        return ErrorKind::NotFound;
    case PessoasError::Kind::JaExiste:
    case PessoasError::Kind::UltimoGerente:
        return ErrorKind::Conflict;
    case PessoasError::Kind::SiMesmo:
        return ErrorKind::NotAllowed;
    case PessoasError::Kind::Gravacao:
        break;
    }
    return ErrorKind::Failed;
}

} // namespace

PessoasDoServico::PessoasDoServico(PessoasStore& store,
                                   std::function<void(const std::vector<Pessoa>&)> aplicar)
    : m_store(store)
    , m_aplicar(std::move(aplicar)) {}

template <class F> std::vector<PessoaVista> PessoasDoServico::mudar(F&& change) {
    std::lock_guard lock(m_mutex);
    try {
        const std::vector<Pessoa> pessoas = change();
        m_aplicar(pessoas);
        return vistas(pessoas);
    } catch (const PessoasError& e) {
        throw OperationError(kindOf(e.kind()), e.what());
    }
}

std::vector<PessoaVista> PessoasDoServico::listar() {
    return vistas(m_store.pessoas());
}

std::vector<PessoaVista> PessoasDoServico::adicionar(const std::string& nome,
                                                     const std::string& senha, bool gerente,
                                                     const std::string&) {
    return mudar([&] { return m_store.adicionar(nome, senha, gerente); });
}

std::vector<PessoaVista> PessoasDoServico::trocarSenha(const std::string& nome,
                                                       const std::string& senha,
                                                       const std::string&) {
    return mudar([&] { return m_store.trocarSenha(nome, senha); });
}

std::vector<PessoaVista> PessoasDoServico::remover(const std::string& nome,
                                                   const std::string& quemPede) {
    return mudar([&] { return m_store.remover(nome, quemPede); });
}

std::vector<PessoaVista> PessoasDoServico::definirGerente(const std::string& nome, bool gerente,
                                                          const std::string& quemPede) {
    return mudar([&] { return m_store.definirGerente(nome, gerente, quemPede); });
}

} // namespace tallyra::app
