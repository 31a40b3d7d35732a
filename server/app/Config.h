#pragma once

#include "server/service/ServiceHost.h"

#include <string>

namespace tallyra::app {

// Reads ServerTallyra.ini from the current directory into the connection parameters of
// tallyra::events::dm and opens the connection. Returns "OK", "Arquivo INI não encontrado"
// or "Erro ao conectar com o banco: " + the database's message.
std::string CarregarConfig();

// The service's own settings from section [Servico] of the same file (User_Name, Password
// hash, Port). `message` receives a readable Portuguese warning when the service will refuse
// every request (no user or no valid password hash); empty otherwise.
tallyra::service::ServiceSettings LerConfigServico(std::string& message);

} // namespace tallyra::app
