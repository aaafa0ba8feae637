// What `vexa image --help` and `vexa image COMMAND --help` say.
#pragma once

#include <string>

namespace vexa {

// Every command's form, one a line, and the words they share.
std::string imageToolHelp();
// One command's form and what it does; empty for a name that is none.
std::string imageCommandHelp(const std::string& command);

}  // namespace vexa
