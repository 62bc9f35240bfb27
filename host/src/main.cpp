/*
 * Passes the arguments to run and returns its exit code.
 */
#include "lib/run.h"

int main(int argc, char** argv) { return vyntra::run(argc, argv); }
