#include "server/db/ClientSearch.h"

#include <cstdint>

namespace tallyra::db::fb {
namespace {

std::string joined(std::string folder, const std::string& name, char separator) {
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/')
        folder += separator;
    return folder + name;
}

std::uint32_t little(std::string_view bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

} // namespace

std::vector<ClientCandidate> clientCandidates(const ClientSearch& search) {
    std::vector<ClientCandidate> candidates;
    auto add = [&](std::string path, std::string where) {
        for (const ClientCandidate& known : candidates)
            if (known.path == path)
                return;
        candidates.push_back({std::move(path), std::move(where)});
    };
    if (!search.chosen.empty())
        add(search.chosen, "indicado em TALLYRA_FBCLIENT");
    if (!search.programFolder.empty())
        add(joined(search.programFolder, search.libraryName, search.separator),
            "ao lado do programa");
    for (const InstalledFirebird& firebird : search.installed) {
        if (firebird.folder.empty())
            continue;
        const std::string where = firebird.otherBitness
                                      ? "Firebird instalado (registro, outra arquitetura)"
                                      : "Firebird instalado (registro)";
        add(joined(firebird.folder, search.libraryName, search.separator), where);
        const std::string bin = std::string("bin") + search.separator;
        add(joined(firebird.folder, bin + search.libraryName, search.separator),
            where + ", pasta bin");
    }
    add(search.libraryName, "pastas do sistema e PATH");
    return candidates;
}

std::vector<InstalledFirebird> installedFirebirds(const FirebirdRegistry& registry) {
    std::vector<InstalledFirebird> found;
    if (!registry.ownView.empty())
        found.push_back({registry.ownView, false});
    if (!registry.otherView.empty())
        found.push_back({registry.otherView, true});
    return found;
}

std::optional<std::string> whyUnfit(const LibraryFacts& facts, int programBits) {
    if (!facts.exists)
        return "não existe";
    if (facts.bits != 0 && facts.bits != programBits)
        return "cliente de " + std::to_string(facts.bits) + " bits, e este programa é de " +
               std::to_string(programBits) + " bits: instale o ServerTallyra de " +
               std::to_string(facts.bits) + " bits";
    if (!facts.loadError.empty())
        return facts.loadError;
    if (!facts.firebird3)
        return "cliente do Firebird 2.5 ou anterior (sem a interface do Firebird 3): copie o "
               "fbclient.dll de um Firebird 3 ou mais novo, de " +
               std::to_string(programBits) + " bits, para a pasta do programa";
    return std::nullopt;
}

ClientPick pickClient(const std::vector<ClientCandidate>& candidates, int programBits,
                      const std::function<LibraryFacts(const std::string& path)>& facts) {
    std::string reasons;
    for (const ClientCandidate& candidate : candidates) {
        const std::optional<std::string> why = whyUnfit(facts(candidate.path), programBits);
        if (!why)
            return {candidate.path, {}};
        reasons += "\n- " + candidate.path + " (" + candidate.where + "): " + *why;
    }
    return {std::nullopt, "Biblioteca cliente do Firebird 3 não encontrada; instale o cliente do "
                          "Firebird ou indique o arquivo em TALLYRA_FBCLIENT. Procurada em:" +
                              reasons};
}

int libraryBits(std::string_view bytes) {
    // "MZ", then at 0x3C the offset of "PE\0\0", followed by the machine the code is for.
    if (bytes.size() < 0x40 || bytes[0] != 'M' || bytes[1] != 'Z')
        return 0;
    const std::uint32_t pe = little(bytes, 0x3C, 4);
    if (pe > bytes.size() || bytes.size() - pe < 6 ||
        bytes.substr(pe, 4) != std::string_view("PE\0\0", 4))
        return 0;
    switch (little(bytes, pe + 4, 2)) {
    case 0x014C:
        return 32; // i386
    case 0x8664:
        return 64; // x86-64
    default:
        return 0;
    }
}

} // namespace tallyra::db::fb
