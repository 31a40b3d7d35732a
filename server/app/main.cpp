// ServerTallyra: the product service beside the shop's Firebird database.

#include "server/app/Headless.h"

#include <cstring>
#include <iostream>

int main(int argc, char** argv) {
    bool headless = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--headless") == 0) {
            headless = true;
        } else if (std::strcmp(argv[i], "--hash-password") == 0) {
            return tallyra::app::hashPasswordFromStdin();
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::cout << "Uso: ServerTallyra [--headless | --hash-password]\n"
                         "  (sem opções)      abre a janela do servidor\n"
                         "  --headless        serviço sem janela, até Ctrl+C / SIGTERM\n"
                         "  --hash-password   lê a senha do serviço na entrada padrão e mostra o\n"
                         "                    valor para [Servico] Password do ServerTallyra.ini\n"
                         "O arquivo ServerTallyra.ini é lido da pasta atual.\n";
            return 0;
        } else {
            std::cerr << "Opção desconhecida: " << argv[i] << " (veja --help)\n";
            return 2;
        }
    }
    (void)headless; // the window mode is added with the main window
    return tallyra::app::runHeadless();
}
