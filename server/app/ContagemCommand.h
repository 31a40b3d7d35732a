#pragma once

#include <string>
#include <vector>

namespace tallyra::app {

// ServerTallyra --contagem ACAO --usuario NOME: the stock count managed from a console, through
// the running service at 127.0.0.1 (over HTTPS on its secure port, trusting only the service's
// certificate file, whenever that file is there; plain HTTP otherwise), with a
// manager's name and password (TALLYRA_SENHA, or standard input without echo). ACAO is one of
//   abrir NOME [--cega] | situacao | relatorio [--nao-contados] |
//   aplicar [--zerar-nao-contados] | cancelar
// `args` are the words after --contagem. Returns the program's exit status: 0 done, 1 refused
// or not reachable (said on standard error), 2 a wrong command line.
int runContagemCommand(const std::vector<std::string>& args);

} // namespace tallyra::app
