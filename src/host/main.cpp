#include <iostream>
#include <string>
#include <vector>

#include "host/image_tool.h"
#include "host/options.h"
#include "host/posix_port.h"
#include "host/run.h"

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "image")
        return vexa::runImageTool(std::vector<std::string>(argv + 2, argv + argc), std::cout, std::cerr);
    vexa::Options options;
    if (auto status = vexa::parseOptions(argc, argv, options, std::cout, std::cerr)) return *status;
    vexa::PosixPort port;
    return vexa::run(options, port, std::cout, std::cerr);
}
