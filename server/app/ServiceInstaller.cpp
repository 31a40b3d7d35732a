#include "server/app/ServiceInstaller.h"

#include <openssl/evp.h>

#include <cstdint>
#include <stdexcept>

namespace tallyra::app {

namespace {

// The rules' names: fixed, so a reinstall with other ports replaces them.
constexpr const char* kFirewallRules[] = {"Tallyra HTTP", "Tallyra HTTPS"};

} // namespace

ServiceDefinition serviceDefinition(const std::string& program) {
    ServiceDefinition service;
    service.displayName = "Tallyra — Serviço de estoque";
    service.description = "Atende os coletores da loja (consulta de produtos, entradas e saídas, "
                          "preços e contagem de estoque) e o console do gerente no navegador.";
    service.commandLine = "\"" + program + "\" --servico";
    // Enough to listen on its ports and reach the Firebird server over TCP; nothing of the
    // machine beyond what every service may touch, and its data folder named for it alone.
    service.account = "NT AUTHORITY\\LocalService";
    service.restartDelaysMs = {5000, 30000, 60000};
    service.failureResetSeconds = 24 * 60 * 60;
    return service;
}

std::string serviceSid(const std::string& name) {
    std::string utf16;
    for (const char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x80)
            throw std::invalid_argument("nome de serviço fora do ASCII: " + name);
        utf16 += static_cast<char>(u >= 'a' && u <= 'z' ? u - 'a' + 'A' : u);
        utf16 += '\0';
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(utf16.data(), utf16.size(), digest, &size, EVP_sha1(), nullptr) != 1 ||
        size != 20)
        throw std::runtime_error("SHA-1 indisponível");
    std::string sid = "S-1-5-80";
    for (int i = 0; i < 5; ++i) {
        const std::uint32_t part = static_cast<std::uint32_t>(digest[4 * i]) |
                                   static_cast<std::uint32_t>(digest[4 * i + 1]) << 8 |
                                   static_cast<std::uint32_t>(digest[4 * i + 2]) << 16 |
                                   static_cast<std::uint32_t>(digest[4 * i + 3]) << 24;
        sid += "-" + std::to_string(part);
    }
    return sid;
}

std::string dataFolderSddl(const std::string& sid) {
    // P: protected from the parent's entries; OICI: files and folders inside inherit; FA: full.
    return "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" + sid + ")";
}

std::vector<std::string> firewallAddCommands(const InstallOptions& options) {
    const int ports[] = {options.port, options.securePort};
    std::vector<std::string> commands;
    for (int i = 0; i < 2; ++i) {
        if (ports[i] <= 0)
            continue;
        commands.push_back(
            "netsh advfirewall firewall add rule name=\"" + std::string(kFirewallRules[i]) +
            "\" dir=in action=allow protocol=TCP localport=" + std::to_string(ports[i]) +
            " profile=private program=\"" + options.program + "\" enable=yes");
    }
    return commands;
}

std::vector<std::string> firewallRemoveCommands() {
    std::vector<std::string> commands;
    for (const char* rule : kFirewallRules)
        commands.push_back("netsh advfirewall firewall delete rule name=\"" + std::string(rule) +
                           "\"");
    return commands;
}

void installService(ServiceSystem& system, const InstallOptions& options,
                    const std::function<void(const std::string&)>& say) {
    const std::u8string folder = options.dataFolder.u8string();
    system.secureFolder(options.dataFolder, dataFolderSddl(serviceSid(kServiceName)));
    say("Pasta de dados: " + std::string(folder.begin(), folder.end()) +
        " (só o serviço e os Administradores têm acesso)");
    const ServiceDefinition service = serviceDefinition(options.program);
    system.createService(service);
    say("Serviço \"" + service.name + "\" registrado: inicia com o Windows, como " +
        service.account + ", reiniciado após uma falha");
    system.registerEventSource(service.name, options.program);
    say("Origem \"" + service.name + "\" no log de eventos (Aplicativo) registrada");
    for (const std::string& command : firewallRemoveCommands())
        system.run(command);
    for (const std::string& command : firewallAddCommands(options)) {
        if (const int status = system.run(command); status != 0)
            say("Aviso: o firewall não aceitou a regra (" + command + ": saída " +
                std::to_string(status) + ")");
    }
    say("Firewall: portas " + std::to_string(options.port) + " e " +
        std::to_string(options.securePort) + " abertas só em redes privadas");
}

void removeService(ServiceSystem& system, const std::function<void(const std::string&)>& say) {
    system.deleteService(kServiceName);
    say(std::string("Serviço \"") + kServiceName + "\" parado e removido");
    system.removeEventSource(kServiceName);
    for (const std::string& command : firewallRemoveCommands())
        system.run(command);
    say("Regras do firewall removidas; a pasta de dados fica como está");
}

} // namespace tallyra::app
