#include "host/run.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>

#include "flow/startup.h"
#include "host/drive_opening.h"
#include "host/headless/headless_front_end.h"
#include "machine/dos/dos_failures.h"
#include "machine/posix/folder_drive.h"
#include "machine/dos/image/image_drive.h"
#include "machine/posix/file_block_device.h"
#include "machine/machine.h"
#include "machine/sjis.h"
#include "machine/program_end.h"
#include "host/screen_dump.h"
#include "host/desktop/desktop_front_end.h"

namespace vexa {

namespace {

constexpr int kBadSetup = 2;
constexpr int kCopyFailed = 1;
// DOS keeps 126 bytes of a command tail; a longer one cannot be typed.
constexpr std::size_t kMaxTail = 126;
// About 1.5 s for the switch's 100 steps of 101 passes, as on the machine.
constexpr int kWindowPassMicroseconds = 150;

}  // namespace

int run(const Options& options, std::ostream& out, std::ostream& err) {
    namespace fs = std::filesystem;
    DriveTable drives;
    DriveOrigins origins;
    std::error_code ec;
    if (options.drives.empty()) {
        const fs::path here = fs::current_path(ec);
        std::string error;
        if (auto drive = openFolderDrive(here.string(), error)) {
            drives.mount('A', std::move(drive));
            origins['A'] = DriveOrigin{here.string()};
        }
    }
    std::vector<image::ImageDrive*> images;
    for (const auto& [letter, given] : options.drives) {
        std::string error;
        DriveOrigin origin;
        std::unique_ptr<Drive> drive = openHostDrive(given, images, origin, error);
        if (!drive) {
            err << "vexa: --drive " << letter << ": " << error << "\n";
            return kBadSetup;
        }
        drives.mount(letter, std::move(drive));
        origins[letter] = origin;
    }
    if (!drives.hasDrive(options.currentDrive)) {
        if (options.currentDriveGiven)
            err << "vexa: --current-drive " << options.currentDrive << ": no drive " << options.currentDrive
                << ": is given\n";
        else err << "vexa: no drive A: is given, and A: is the current drive unless --current-drive names another\n";
        return kBadSetup;
    }
    drives.setCurrentDrive(options.currentDrive);

    std::string joined;
    for (const std::string& word : options.tail) joined += (joined.empty() ? "" : " ") + word;
    const Bytes typedTail = utf8ToCp932(joined);
    if (typedTail.size() > kMaxTail) {
        err << "vexa: the command tail is " << typedTail.size() << " bytes; DOS takes at most " << kMaxTail << "\n";
        return kBadSetup;
    }

    std::vector<ScriptStep> steps;
    if (options.switchTo) {
        // The user's own keys: the item, then one for the farewell screen, and
        // one more before it when a failed copy waits for a key.
        std::istringstream keys(std::string("key ") + (options.switchTo == 1 ? "1" : "2") +
                                "\npoll\nkey enter\npoll\nkey enter\npoll\n");
        std::string error;
        steps = parseInputScript(keys, error);
    } else if (options.headless && !options.input.empty()) {
        // A directory opens as a stream that reads as empty: it is refused by
        // name, before anything could run on no input.
        std::ifstream script;
        const bool directory = fs::is_directory(options.input, ec);
        if (!directory) script.open(options.input, std::ios::binary);
        if (!script.is_open()) {
            err << "vexa: cannot read the input script " << options.input << ": "
                << (directory ? "it is a directory" : std::strerror(errno)) << "\n";
            return kBadSetup;
        }
        std::string error;
        steps = parseInputScript(script, error);
        if (script.bad()) {
            err << "vexa: cannot read the input script " << options.input << "\n";
            return kBadSetup;
        }
        if (!error.empty()) {
            err << "vexa: " << error << "\n";
            return kBadSetup;
        }
    }

    // Created before a window opens, so that a bad name runs nothing.
    std::ofstream traceFile;
    if (!options.trace.empty()) {
        traceFile.open(options.trace, std::ios::binary | std::ios::trunc);
        if (!traceFile) {
            err << "vexa: cannot create the trace " << options.trace << ": " << std::strerror(errno) << "\n";
            return kBadSetup;
        }
    }

    // The folder for old bytes, made now: a folder that cannot be had is a
    // bad option, found before anything runs.
    std::shared_ptr<Drive> backup;
    std::string backupDir;
    if (!options.backup.empty()) {
        const fs::path dir = fs::absolute(options.backup, ec).lexically_normal();
        backupDir = dir.string();
        if (backupDir.size() > 1 && backupDir.back() == '/') backupDir.pop_back();
        fs::create_directories(dir, ec);
        std::string error;
        if (!ec) backup = openFolderDrive(backupDir, error);
        if (!backup) {
            err << "vexa: --backup: cannot make or open the folder " << options.backup << " ("
                << (ec ? ec.message() : error) << ")\n";
            return kBadSetup;
        }
    }

    std::unique_ptr<FrontEnd> frontEnd;
    if (!options.headless) {
        std::string error;
        frontEnd = openDesktopFrontEnd({options.scale, options.fullscreen, options.mute}, error);
        // Without a tail the program only prints its banner, which the
        // terminal shows as well as a window would.
        if (!frontEnd && !typedTail.empty()) {
            err << "vexa: cannot open a window (" << error << "); run with --headless\n";
            return kBadSetup;
        }
    }
    const bool headless = !frontEnd;
    if (headless) frontEnd = std::make_unique<HeadlessFrontEnd>(std::move(steps), err);

    MachineConfig config;
    config.typedTail = typedTail;
    config.mouseInstalled = !options.noMouse;
    config.language = options.language;
    config.passMicroseconds = options.passMicroseconds.value_or(headless ? 0 : kWindowPassMicroseconds);
    config.trace = traceFile.is_open() ? &traceFile : nullptr;
    config.traceName = options.trace;
    config.out = &out;
    config.err = &err;
    config.origins = std::move(origins);
    config.dryRun = options.dryRun;
    config.backup = std::move(backup);
    config.backupDir = backupDir;
    Machine machine(config, std::move(drives), openShinonomeGenerator(), *frontEnd);

    int status = runToEnd(machine, err);

    if (!options.dumpAtEnd.empty()) {
        std::string error;
        const std::string& prefix = options.dumpAtEnd;
        const ScreenView& screen = machine.screen();
        if (!writeShot(screen, prefix + ".png", error) || !writePlane(screen, prefix + "-plane.png", error) ||
            !writeText(screen, prefix + ".txt", error))
            err << "vexa: " << error << "\n";
    }
    machine.traceExit(status);
    // The program's own end after a failed copy: its code stays 0 in the
    // trace, but a script must be able to tell.
    if (status == 0 && machine.endedByProgram() && machine.copyFailed()) return kCopyFailed;
    return status;
}

}  // namespace vexa
