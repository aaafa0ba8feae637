/*
 * Turns the command line into options and runs the program, unless parsing already yields an exit
 * status.
 */
#include <iostream>

#include "platform/options.h"
#include "platform/run.h"

int main(int argc, char** argv) {
    vexa::Options options;
    if (auto status = vexa::parseOptions(argc, argv, options, std::cout, std::cerr)) return *status;
    return vexa::run(options, std::cout, std::cerr);
}
