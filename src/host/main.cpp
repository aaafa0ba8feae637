/*
 * Starts the program: `image` as the first word hands the rest to the image tool, and otherwise
 * the options are parsed and the machine runs on the native port.
 */
#include <iostream>
#include <string>
#include <vector>

#include "host/image_tool.h"
#include "host/native_port.h"
#include "host/options.h"
#include "host/run.h"

int main(int argc, char** argv) {
    const std::vector<std::string> words = vexa::startNative(argc, argv);
    if (words.size() >= 2 && words[1] == "image")
        return vexa::runImageTool(std::vector<std::string>(words.begin() + 2, words.end()), std::cout, std::cerr);
    std::vector<const char*> args;
    // These pointers borrow from `words`, which must stay unchanged until parsing is done.
    for (const std::string& word : words) args.push_back(word.c_str());
    vexa::Options options;
    if (auto status = vexa::parseOptions(static_cast<int>(args.size()), args.data(), options, std::cout, std::cerr))
        return *status;
    const std::unique_ptr<vexa::Port> port = vexa::nativePort();
    return vexa::run(options, *port, std::cout, std::cerr);
}
