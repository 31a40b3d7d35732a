#pragma once

#include "server/app/PessoasError.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tallyra::app {

// A person the service lets in: a name, the hash of the password (as PasswordHash::make
// writes it) and whether they manage the shop.
struct Pessoa {
    std::string nome;
    std::string hash;
    bool gerente = false;
    bool doConsole = false; // the line comes from the console's file, not from the ini
};

// The people of the service: those of ServerTallyra.ini ([Gerentes], the user of [Servico],
// [Usuarios], read as the service always has) with the changes made from the console on top.
// The ini belongs to the administrator (on Linux to root, in a folder where the service may
// only add files of its own), so the changes live in a file of their own beside it,
// ServerTallyra.pessoas, in the same form:
//
//   [Usuarios]      name=hash   a person added or changed, not a manager
//   [Gerentes]      name=hash   a manager added or changed
//   [Removidos]     name=       a person of the ini taken away
//
// A name in the file replaces the ini's line of that name. Every change rewrites the file
// through a temporary file renamed over it (readable by the service's user only), so a reader
// sees the old file or the new one, never half of one. Both files are read again for every
// question: what an administrator edits by hand counts from the next change on.
class PessoasStore final {
public:
    explicit PessoasStore(std::filesystem::path ini);

    // The console's file for `ini`: ServerTallyra.pessoas beside it.
    static std::filesystem::path arquivoDe(const std::filesystem::path& ini);
    const std::filesystem::path& arquivo() const { return m_arquivo; }

    // Everyone the service lets in, by name.
    std::vector<Pessoa> pessoas() const;

    // Each change answers everyone as they are after it, or raises PessoasError and changes
    // nothing. `quemPede` is the manager asking (the rules about oneself).
    std::vector<Pessoa> adicionar(const std::string& nome, const std::string& senha, bool gerente);
    std::vector<Pessoa> trocarSenha(const std::string& nome, const std::string& senha);
    std::vector<Pessoa> remover(const std::string& nome, const std::string& quemPede);
    std::vector<Pessoa> definirGerente(const std::string& nome, bool gerente,
                                       const std::string& quemPede);

    static constexpr std::size_t kSenhaMinima = 6;
    static constexpr std::size_t kSenhaMaxima = 128;
    static constexpr std::size_t kNomeMaximo = 40;

    // Raises NomeInvalido / SenhaInvalida for what `adicionar` would refuse.
    static void conferirNome(const std::string& nome);
    static void conferirSenha(const std::string& senha);

private:
    // A line of the console's file: a person as the console left them, or taken away.
    struct Mudanca {
        std::string nome;
        std::optional<std::string> hash; // nothing: removed
        bool gerente = false;
    };

    std::vector<Pessoa> doIni() const;
    std::vector<Mudanca> lerMudancas() const;
    static std::vector<Pessoa> juntar(std::vector<Pessoa> ini,
                                      const std::vector<Mudanca>& mudancas);
    void gravar(const std::vector<Mudanca>& mudancas) const;
    // Replaces (or adds) the line of `mudanca.nome`, writes the file, answers the people.
    std::vector<Pessoa> mudar(std::vector<Mudanca> mudancas, const Mudanca& mudanca,
                              const std::vector<Pessoa>& ini);

    std::filesystem::path m_ini;
    std::filesystem::path m_arquivo;
    // One change at a time: each reads the file, changes it and writes it whole.
    mutable std::mutex m_mutex;
};

} // namespace tallyra::app
