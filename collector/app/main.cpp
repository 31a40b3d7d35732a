/*
 * Hands the command line to runColetor and exits with its result.
 */
#include "collector/app/Coletor.h"

int main(int argc, char** argv) {
    return tallyra::collector::runColetor(argc, argv);
}
