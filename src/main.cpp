#include "host/run.hpp"

int main(int argc, char** argv) { return zorv::host::run(argc, argv); }
