// placeholder until the interpreter lands
#include "platform/machine/command_interpreter.h"
namespace vexa {
CommandInterpreter::CommandInterpreter(DosDrives& drives, std::function<void(const Bytes&)> console)
    : drives_(drives), console_(std::move(console)) {}
int CommandInterpreter::run(const Bytes&) { return 1; }
}  // namespace vexa
