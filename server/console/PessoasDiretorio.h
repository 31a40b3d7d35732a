#pragma once

#include <string>
#include <vector>

namespace tallyra::console {

// A person as the console shows them: never their password, nor its hash.
struct PessoaVista {
    std::string nome;
    bool gerente = false;
    bool doConsole = false; // changed or added from the console (else as the ini has them)
};

// The people the service lets in, as the console manages them. The program provides it (the
// people live beside its configuration file) and applies every change to the running service
// before answering. Every change answers everyone as they are after it; a refusal raises
// core::OperationError (InvalidInput, NotFound, Conflict, NotAllowed; Failed when the change
// could not be kept) with a Portuguese text, and nothing is changed.
class PessoasDiretorio {
public:
    virtual ~PessoasDiretorio() = default;

    virtual std::vector<PessoaVista> listar() = 0;
    // `quemPede` is the manager asking: the rules about oneself.
    virtual std::vector<PessoaVista> adicionar(const std::string& nome, const std::string& senha,
                                               bool gerente, const std::string& quemPede) = 0;
    virtual std::vector<PessoaVista> trocarSenha(const std::string& nome, const std::string& senha,
                                                 const std::string& quemPede) = 0;
    virtual std::vector<PessoaVista> remover(const std::string& nome,
                                             const std::string& quemPede) = 0;
    virtual std::vector<PessoaVista> definirGerente(const std::string& nome, bool gerente,
                                                    const std::string& quemPede) = 0;
};

} // namespace tallyra::console
