/*
 * Passes the command line to runMain and exits with its result.
 */
#include "app/Startup.h"

int main(int argc, char** argv) { return sorvanne::runMain(argc, argv); }
