#include "host/run.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>

#include "flow/startup.h"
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

bool regularFile(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// The drive that `--drive L=GIVEN` names: a directory is a folder drive, a
// regular file an image; `@N` is a partition number only when what stands
// before it is a regular file.
std::unique_ptr<Drive> openDrive(const std::string& given, std::vector<image::ImageDrive*>& images, DriveOrigin& origin,
                                 std::string& error) {
    std::string file = given;
    int partition = 0;
    const auto at = given.rfind('@');
    if (!regularFile(given) && at != std::string::npos && at + 1 < given.size() &&
        given.find_first_not_of("0123456789", at + 1) == std::string::npos && regularFile(given.substr(0, at))) {
        file = given.substr(0, at);
        partition = given.size() - at - 1 > 4 ? -1 : std::stoi(given.substr(at + 1));
        if (partition < 1) {
            error = given + ": @N wants a partition number from 1";
            return nullptr;
        }
    }
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(file, ec);
    origin.path = ec ? file : absolute.lexically_normal().string();
    if (!regularFile(file)) return openFolderDrive(given, error);
    origin.image = true;
    origin.partition = partition;
    auto drive = image::openImageDrive(file, partition, error);
    if (!drive) return nullptr;
    for (const image::ImageDrive* other : images)
        if (drive->sameVolume(*other)) {
            error = given + ": this volume is already another drive";
            return nullptr;
        }
    images.push_back(drive.get());
    return drive;
}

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
        std::unique_ptr<Drive> drive = openDrive(given, images, origin, error);
        if (!drive) {
            err << "vexa: --drive " << letter << ": " << error << "\n";
            return kBadSetup;
        }
        drives.mount(letter, std::move(drive));
        origins[letter] = origin;
    }
    if (!drives.hasDrive(options.currentDrive)) {
        err << "vexa: --current-drive " << options.currentDrive << " is not a mounted drive\n";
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
    if (options.headless && !options.input.empty()) {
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

    std::unique_ptr<FrontEnd> frontEnd;
    if (options.headless) {
        frontEnd = std::make_unique<HeadlessFrontEnd>(std::move(steps), err);
    } else {
        std::string error;
        frontEnd = openDesktopFrontEnd({options.scale, options.fullscreen, options.mute}, error);
        if (!frontEnd) {
            err << "vexa: cannot open a window (" << error << "); run with --headless\n";
            return kBadSetup;
        }
    }

    MachineConfig config;
    config.typedTail = typedTail;
    config.mouseInstalled = !options.noMouse;
    config.language = options.language;
    config.passMicroseconds = options.passMicroseconds.value_or(options.headless ? 0 : kWindowPassMicroseconds);
    config.trace = traceFile.is_open() ? &traceFile : nullptr;
    config.traceName = options.trace;
    config.out = &out;
    config.err = &err;
    config.origins = std::move(origins);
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
