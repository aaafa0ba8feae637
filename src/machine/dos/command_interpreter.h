// The machine's own stand-in for COMMAND.COM. It knows COPY and nothing else;
// no command line ever reaches a host shell.
#pragma once

#include <functional>
#include <string>

#include "machine/dos/dos_failures.h"
#include "machine/dos/drive_table.h"
#include "platform.h"

namespace vexa {

class CommandInterpreter {
public:
    // `console` receives each message line the interpreter writes (Shift-JIS,
    // without its line end) unless the command sends them to NUL.
    // `origins` (when given) names where each drive lies in the failures.
    CommandInterpreter(DriveTable& drives, std::function<void(const Bytes&)> console,
                       const DriveOrigins* origins = nullptr);

    // Runs one command line; 0 when it did its work, else 1.
    int run(const Bytes& commandLine);
    // Why the last command failed, for the host's line on standard error
    // (UTF-8, without the leading "vexa: "); empty after one that worked.
    const std::string& lastFailure() const { return failure_; }

private:
    DriveTable& drives_;
    std::function<void(const Bytes&)> console_;
    const DriveOrigins* origins_;
    std::string failure_;
};

}  // namespace vexa
