#include <iostream>

#include "host/options.h"
#include "host/run.h"

int main(int argc, char** argv) {
    vexa::Options options;
    if (auto status = vexa::parseOptions(argc, argv, options, std::cout, std::cerr)) return *status;
    return vexa::run(options, std::cout, std::cerr);
}
