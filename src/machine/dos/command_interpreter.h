// The machine's own stand-in for COMMAND.COM. It knows COPY and nothing else;
// no command line ever reaches a host shell.
#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "machine/dos/drive.h"
#include "machine/dos/drive_origin.h"
#include "platform.h"

namespace vexa {

class DriveTable;

// What the host asks of every COPY beyond the copy itself.
struct CopyPolicy {
    // Write nothing: say on `preview` what would be replaced, with a diff,
    // and report success; or what the copy would fail for, and fail.
    bool dryRun = false;
    std::function<void(const std::string&)> preview;  // UTF-8 text, line ends included
    // Before a file is replaced, keep its old bytes in this folder drive,
    // which lies at host folder `backupDir`; `notice` gets the line that says
    // where and how to put them back.
    std::shared_ptr<Drive> backup;
    std::string backupDir;
    std::function<void(const std::string&)> notice;  // one line, without "vexa: " or its end
    std::function<std::time_t()> clock = [] { return std::time(nullptr); };
};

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
    void setPolicy(CopyPolicy policy) { policy_ = std::move(policy); }

private:
    // Keeps the old bytes of the file at `path` of `drive` (DOS name `name`,
    // shown as `shown`) in the backup folder and says where; the failure
    // line's reason when it could not, else empty.
    std::string keepOldBytes(Drive& drive, const DrivePath& path, const Bytes& name, const std::string& shown,
                             const DriveOrigin* origin);

    DriveTable& drives_;
    std::function<void(const Bytes&)> console_;
    const DriveOrigins* origins_;
    std::string failure_;
    CopyPolicy policy_;
};

}  // namespace vexa
