#include "collector/app/Inicializacao.h"

int main(int argc, char** argv) {
    return tallyra::collector::runColetor(argc, argv);
}
