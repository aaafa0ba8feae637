// The machine's own stand-in for COMMAND.COM. It knows COPY and nothing else;
// no command line ever reaches a host shell.
#pragma once

#include <functional>

#include "machine/dos/drive_table.h"
#include "platform.h"

namespace vexa {

class CommandInterpreter {
public:
    // `console` receives each message line the interpreter writes (Shift-JIS,
    // without its line end) unless the command sends them to NUL.
    CommandInterpreter(DriveTable& drives, std::function<void(const Bytes&)> console);

    // Runs one command line; 0 when it did its work, else 1.
    int run(const Bytes& commandLine);

private:
    DriveTable& drives_;
    std::function<void(const Bytes&)> console_;
};

}  // namespace vexa
