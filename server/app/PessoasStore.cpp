#include "server/app/PessoasStore.h"

#include "server/app/Config.h"
#include "server/app/IniFile.h"
#include "server/service/PasswordHash.h"
#include "server/text/Utf8.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tallyra::app {

namespace {

using Kind = PessoasError::Kind;

constexpr const char* kArquivo = "ServerTallyra.pessoas";
constexpr const char* kUsuarios = "Usuarios";
constexpr const char* kGerentes = "Gerentes";
constexpr const char* kRemovidos = "Removidos";

bool nomeCaractere(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

std::string pathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Writes `text` to `path`, readable and writable by the service's own user only, and makes
// sure it reached the disk before the rename makes it the file.
void escreverNovo(const std::filesystem::path& path, const std::string& text) {
#ifdef _WIN32
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out)
        throw PessoasError(Kind::Gravacao, "Não foi possível gravar " + pathText(path) + ".");
#else
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw PessoasError(Kind::Gravacao, "Não foi possível criar " + pathText(path) + ": " +
                                               std::strerror(errno) + ".");
    std::string_view rest = text;
    bool ok = true;
    while (ok && !rest.empty()) {
        const ssize_t written = ::write(fd, rest.data(), rest.size());
        if (written < 0 && errno == EINTR)
            continue;
        ok = written > 0;
        if (ok)
            rest.remove_prefix(static_cast<std::size_t>(written));
    }
    const int error = ok ? 0 : errno;
    ok = ok && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) {
        std::filesystem::remove(path);
        throw PessoasError(Kind::Gravacao, "Não foi possível gravar " + pathText(path) + ": " +
                                               std::strerror(error ? error : errno) + ".");
    }
#endif
}

void substituir(const std::filesystem::path& from, const std::filesystem::path& to) {
#ifdef _WIN32
    const bool ok = MoveFileExW(from.c_str(), to.c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
    const bool ok = ::rename(from.c_str(), to.c_str()) == 0;
#endif
    if (!ok) {
        std::error_code ignored;
        std::filesystem::remove(from, ignored);
        throw PessoasError(Kind::Gravacao, "Não foi possível substituir " + pathText(to) + ".");
    }
#ifndef _WIN32
    // The rename itself reaches the disk with the folder's entry: a change answered as kept
    // stays kept after a power cut.
    const std::filesystem::path folder = to.has_parent_path() ? to.parent_path() : ".";
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
#endif
}

std::vector<Pessoa>::const_iterator achar(const std::vector<Pessoa>& pessoas,
                                          const std::string& nome) {
    return std::find_if(pessoas.begin(), pessoas.end(),
                        [&](const Pessoa& p) { return p.nome == nome; });
}

} // namespace

PessoasStore::PessoasStore(std::filesystem::path ini)
    : m_ini(std::move(ini))
    , m_arquivo(arquivoDe(m_ini)) {}

std::filesystem::path PessoasStore::arquivoDe(const std::filesystem::path& ini) {
    return ini.parent_path() / kArquivo;
}

void PessoasStore::conferirNome(const std::string& nome) {
    const bool ok = !nome.empty() && nome.size() <= kNomeMaximo &&
                    std::all_of(nome.begin(), nome.end(), nomeCaractere) && nome.front() != '.' &&
                    nome.front() != '-' && nome.front() != '_';
    if (!ok)
        throw PessoasError(Kind::NomeInvalido,
                           "Nome inválido: use de 1 a 40 letras sem acento, algarismos, ponto, "
                           "hífen ou sublinhado, começando por letra ou algarismo.");
}

void PessoasStore::conferirSenha(const std::string& senha) {
    if (!tallyra::text::isValidUtf8(senha) || tallyra::text::hasControlCharacters(senha))
        throw PessoasError(Kind::SenhaInvalida,
                           "Senha inválida: use só letras, algarismos, espaços e sinais.");
    const std::size_t caracteres = tallyra::text::utf8Characters(senha);
    if (caracteres < kSenhaMinima)
        throw PessoasError(Kind::SenhaInvalida, "Senha curta demais: use pelo menos " +
                                                    std::to_string(kSenhaMinima) + " caracteres.");
    if (caracteres > kSenhaMaxima)
        throw PessoasError(Kind::SenhaInvalida, "Senha longa demais: use no máximo " +
                                                    std::to_string(kSenhaMaxima) + " caracteres.");
}

std::vector<Pessoa> PessoasStore::doIni() const {
    // As the service reads them: the same first line wins, invalid hashes left out.
    std::string ignored;
    const auto settings = LerConfigServico(m_ini, ignored);
    const std::vector<std::string> gerentes = LerGerentes(m_ini);
    std::vector<Pessoa> pessoas;
    for (const auto& user : settings.users)
        pessoas.push_back({user.name, user.passwordHash,
                           std::find(gerentes.begin(), gerentes.end(), user.name) != gerentes.end(),
                           false});
    return pessoas;
}

std::vector<PessoasStore::Mudanca> PessoasStore::lerMudancas() const {
    std::vector<Mudanca> mudancas;
    const auto file = IniFile::load(m_arquivo);
    if (!file)
        return mudancas;
    auto known = [&](const std::string& nome) {
        return std::any_of(mudancas.begin(), mudancas.end(),
                           [&](const Mudanca& m) { return m.nome == nome; });
    };
    // A name written twice by hand: its first line counts, as in the ini.
    for (const char* section : {kGerentes, kUsuarios})
        for (const auto& [nome, hash] : file->readSection(section))
            if (!nome.empty() && !known(nome) && tallyra::service::PasswordHash::isWellFormed(hash))
                mudancas.push_back({nome, hash, std::string_view(section) == kGerentes});
    for (const auto& entry : file->readSection(kRemovidos))
        if (!entry.first.empty() && !known(entry.first))
            mudancas.push_back({entry.first, std::nullopt, false});
    return mudancas;
}

std::vector<Pessoa> PessoasStore::juntar(std::vector<Pessoa> pessoas,
                                         const std::vector<Mudanca>& mudancas) {
    for (const Mudanca& m : mudancas) {
        const auto found = std::find_if(pessoas.begin(), pessoas.end(),
                                        [&](const Pessoa& p) { return p.nome == m.nome; });
        if (!m.hash) {
            if (found != pessoas.end())
                pessoas.erase(found);
        } else if (found != pessoas.end()) {
            *found = {m.nome, *m.hash, m.gerente, true};
        } else {
            pessoas.push_back({m.nome, *m.hash, m.gerente, true});
        }
    }
    // By name, whichever file a line came from and however often it was changed.
    std::stable_sort(pessoas.begin(), pessoas.end(), [](const Pessoa& a, const Pessoa& b) {
        return std::lexicographical_compare(
            a.nome.begin(), a.nome.end(), b.nome.begin(), b.nome.end(), [](char x, char y) {
                auto lower = [](char c) {
                    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
                };
                return lower(x) < lower(y);
            });
    });
    return pessoas;
}

std::vector<Pessoa> PessoasStore::pessoas() const {
    std::lock_guard lock(m_mutex);
    return juntar(doIni(), lerMudancas());
}

void PessoasStore::gravar(const std::vector<Mudanca>& mudancas) const {
    std::string text =
        "; Pessoas mantidas pelo console do ServerTallyra. Cada nome daqui substitui "
        "a linha do mesmo nome\n; em ServerTallyra.ini; [Removidos] tira uma pessoa "
        "do ini. Senhas só como hash.\n";
    for (const char* section : {kGerentes, kUsuarios, kRemovidos}) {
        text += std::string("\n[") + section + "]\n";
        for (const Mudanca& m : mudancas) {
            const char* own = !m.hash ? kRemovidos : m.gerente ? kGerentes : kUsuarios;
            if (std::string_view(own) == section)
                text += m.nome + "=" + m.hash.value_or("") + "\n";
        }
    }
    // A name of its own per change, so an unfinished write of another process never meets ours.
    static std::atomic<unsigned> seq{0};
    std::filesystem::path temp = m_arquivo;
#ifdef _WIN32
    const unsigned long pid = GetCurrentProcessId();
#else
    const long pid = static_cast<long>(::getpid());
#endif
    temp += ".tmp-" + std::to_string(pid) + "-" + std::to_string(++seq);
    escreverNovo(temp, text);
    substituir(temp, m_arquivo);
}

std::vector<Pessoa> PessoasStore::mudar(std::vector<Mudanca> mudancas, const Mudanca& mudanca,
                                        const std::vector<Pessoa>& ini) {
    const auto found = std::find_if(mudancas.begin(), mudancas.end(),
                                    [&](const Mudanca& m) { return m.nome == mudanca.nome; });
    // Taking away someone the ini does not know needs no line: their line goes.
    const bool doIni = achar(ini, mudanca.nome) != ini.end();
    if (!mudanca.hash && !doIni) {
        if (found != mudancas.end())
            mudancas.erase(found);
    } else if (found != mudancas.end()) {
        *found = mudanca;
    } else {
        mudancas.push_back(mudanca);
    }
    gravar(mudancas);
    return juntar(ini, mudancas);
}

std::vector<Pessoa> PessoasStore::adicionar(const std::string& nome, const std::string& senha,
                                            bool gerente) {
    conferirNome(nome);
    conferirSenha(senha);
    // The slow hash before the lock: other changes need not wait for it.
    const std::string hash = tallyra::service::PasswordHash::make(senha);
    std::lock_guard lock(m_mutex);
    const std::vector<Pessoa> ini = doIni();
    const std::vector<Mudanca> mudancas = lerMudancas();
    const std::vector<Pessoa> agora = juntar(ini, mudancas);
    if (achar(agora, nome) != agora.end())
        throw PessoasError(Kind::JaExiste, "Já existe uma pessoa com o nome " + nome + ".");
    return mudar(mudancas, {nome, hash, gerente}, ini);
}

std::vector<Pessoa> PessoasStore::trocarSenha(const std::string& nome, const std::string& senha) {
    conferirSenha(senha);
    const std::string hash = tallyra::service::PasswordHash::make(senha);
    std::lock_guard lock(m_mutex);
    const std::vector<Pessoa> ini = doIni();
    const std::vector<Mudanca> mudancas = lerMudancas();
    const std::vector<Pessoa> agora = juntar(ini, mudancas);
    const auto pessoa = achar(agora, nome);
    if (pessoa == agora.end())
        throw PessoasError(Kind::NaoExiste, "Não há pessoa com o nome " + nome + ".");
    return mudar(mudancas, {nome, hash, pessoa->gerente}, ini);
}

std::vector<Pessoa> PessoasStore::remover(const std::string& nome, const std::string& quemPede) {
    std::lock_guard lock(m_mutex);
    const std::vector<Pessoa> ini = doIni();
    const std::vector<Mudanca> mudancas = lerMudancas();
    const std::vector<Pessoa> agora = juntar(ini, mudancas);
    const auto pessoa = achar(agora, nome);
    if (pessoa == agora.end())
        throw PessoasError(Kind::NaoExiste, "Não há pessoa com o nome " + nome + ".");
    if (nome == quemPede)
        throw PessoasError(Kind::SiMesmo,
                           "Você não pode remover a si mesmo: peça a outro gerente.");
    if (pessoa->gerente &&
        std::count_if(agora.begin(), agora.end(), [](const Pessoa& p) { return p.gerente; }) == 1)
        throw PessoasError(Kind::UltimoGerente,
                           nome + " é o último gerente: torne outra pessoa gerente antes.");
    return mudar(mudancas, {nome, std::nullopt, false}, ini);
}

std::vector<Pessoa> PessoasStore::definirGerente(const std::string& nome, bool gerente,
                                                 const std::string& quemPede) {
    std::lock_guard lock(m_mutex);
    const std::vector<Pessoa> ini = doIni();
    const std::vector<Mudanca> mudancas = lerMudancas();
    const std::vector<Pessoa> agora = juntar(ini, mudancas);
    const auto pessoa = achar(agora, nome);
    if (pessoa == agora.end())
        throw PessoasError(Kind::NaoExiste, "Não há pessoa com o nome " + nome + ".");
    if (pessoa->gerente == gerente)
        return agora;
    if (!gerente && nome == quemPede)
        throw PessoasError(
            Kind::SiMesmo,
            "Você não pode deixar de ser gerente por si mesmo: peça a outro gerente.");
    if (!gerente &&
        std::count_if(agora.begin(), agora.end(), [](const Pessoa& p) { return p.gerente; }) == 1)
        throw PessoasError(Kind::UltimoGerente,
                           nome + " é o último gerente: torne outra pessoa gerente antes.");
    return mudar(mudancas, {nome, pessoa->hash, gerente}, ini);
}

} // namespace tallyra::app
