#pragma once

#include <string>

namespace tallyra::app {

// The Windows service in ServerTallyra.exe itself: --servico (the entry the Service Control
// Manager starts, which runs the headless service from the data folder, with its log and its
// events, until told to stop or the machine shuts down), --instalar-servico,
// --remover-servico, --iniciar-servico and --parar-servico. Returns the exit status.
int runWindowsServiceCommand(const std::string& option);

} // namespace tallyra::app
