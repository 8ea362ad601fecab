/*
 * Passes the command line to run and exits with its result.
 */
#include "program/run.hpp"

int main(int argc, char** argv) { return zorv::program::run(argc, argv); }
