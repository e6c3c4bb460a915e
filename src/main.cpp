/*
 * Hands the command line to startup::main and returns its result.
 */
#include "Startup.h"

int main(int argc, char **argv) {
    return startup::main(argc, argv);
}
