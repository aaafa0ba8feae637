// The browser's build run by node, for tests: the same program, machine and
// image drive as the page, driven by an input script as on Linux, so that
// every scripted run can be compared with the native one. Drives are disk
// images only (this build has no folder drive); each image is read into
// memory and, when the run changed it, written back whole at the end.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <list>

#include "host/headless/headless_front_end.h"
#include "host/options.h"
#include "host/web/web_run.h"
#include "machine/dos/image/image_drive.h"
#include "machine/dos/image/memory_device.h"

namespace {

namespace fs = std::filesystem;
using namespace vexa;

// One disk image for the length of the run: the name to write back to and its contents in memory.
struct HeldImage {
    std::string path;
    std::vector<uint8_t> bytes;
    bool changed = false;  // told by the device, which the run ends with
};

// Replaces `bytes` with the file's contents; an empty file is no failure and gives an empty
// vector.
bool readWhole(const std::string& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Beside the image, then renamed over it: a failed write leaves it as it was.
bool writeBack(const HeldImage& image, std::string& error) {
    const std::string temporary = image.path + ".vexa-node.tmp";
    {
        // The block closes the temporary before it is renamed, so all its bytes have been handed
        // over by then.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image.bytes.data()), static_cast<std::streamsize>(image.bytes.size()));
        out.flush();
        if (!out) {
            error = std::strerror(errno);
            fs::remove(temporary);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(temporary, image.path, ec);
    if (ec) error = ec.message();
    return !ec;
}

// Mounts the images, reads the script and opens the trace, then runs the program and writes
// changed images back. Each setup failure returns 2 before the program starts, so no image file
// has been touched by then.
int runNode(const Options& options) {
    std::ostream& err = std::cerr;
    if (!options.headless) {
        err << "vexa: this build has no window; run with --headless\n";
        return 2;
    }
    // A list, because each device's callback below keeps a reference to its element; a vector
    // could move its elements as later drives are added.
    std::list<HeldImage> images;
    DriveTable drives;
    DriveOrigins origins;
    for (const auto& [letter, given] : options.drives) {
        std::string file = given;
        int partition = 0;
        std::error_code ec;
        const auto at = given.rfind('@');
        // The whole name is tried first, so a file really called `disk@2` opens as itself. Only
        // when there is no such file, digits alone follow the last '@' and the part before it is a
        // file does the name split: `disk.hdi@2` gives `disk.hdi` and partition 2.
        if (!fs::is_regular_file(given, ec) && at != std::string::npos && at + 1 < given.size() &&
            given.find_first_not_of("0123456789", at + 1) == std::string::npos &&
            fs::is_regular_file(given.substr(0, at), ec)) {
            file = given.substr(0, at);
            // More than four digits become -1 without reaching stoi, which throws on a number too
            // big for int. So "12345" and "0" are both refused below, while "0002" means 2.
            // Without @N, `partition` stays 0.
            partition = given.size() - at - 1 > 4 ? -1 : std::stoi(given.substr(at + 1));
            if (partition < 1) {
                err << "vexa: --drive " << letter << ": " << given << ": @N wants a partition number from 1\n";
                return 2;
            }
        }
        if (fs::is_directory(file, ec)) {
            err << "vexa: --drive " << letter << ": " << given
                << ": this build has no folder drives; give a disk image\n";
            return 2;
        }
        HeldImage& held = images.emplace_back();
        held.path = file;
        if (!readWhole(file, held.bytes)) {
            err << "vexa: --drive " << letter << ": " << given << ": " << std::strerror(errno) << "\n";
            return 2;
        }
        auto device = std::make_unique<image::MemoryDevice>(held.bytes);
        // Marks the image for writing back once the device reports a flush; an image never flushed
        // is left alone on disk.
        device->flushed = [&held] { held.changed = true; };
        std::string error;
        auto drive = image::openImage(std::move(device), partition, error);
        if (!drive) {
            err << "vexa: --drive " << letter << ": " << file << ": " << error << "\n";
            return 2;
        }
        drives.mount(letter, std::move(drive));
        const fs::path absolute = fs::absolute(file, ec);
        // Records the full path where it can be worked out, else the name as given.
        origins[letter] = DriveOrigin{ec ? file : absolute.lexically_normal().string(), true, partition};
    }
    // With no --drive at all the check is skipped and the program starts with an empty drive
    // table, where the native run tries to mount the current folder as A:.
    if (!options.drives.empty() && !drives.hasDrive(options.currentDrive)) {
        err << "vexa: --current-drive " << options.currentDrive << " is not a mounted drive\n";
        return 2;
    }
    drives.setCurrentDrive(options.currentDrive);

    std::vector<ScriptStep> steps;
    if (!options.input.empty()) {
        std::ifstream script(options.input, std::ios::binary);
        std::error_code ec;
        // The directory test is needed because a directory can open as a stream and would pass for
        // an empty script.
        if (fs::is_directory(options.input, ec) || !script) {
            err << "vexa: cannot read the input script " << options.input << "\n";
            return 2;
        }
        std::string error;
        steps = parseInputScript(script, error);
        if (!error.empty()) {
            err << "vexa: " << error << "\n";
            return 2;
        }
    }
    std::ofstream traceFile;
    if (!options.trace.empty()) {
        traceFile.open(options.trace, std::ios::binary | std::ios::trunc);
        if (!traceFile) {
            err << "vexa: cannot create the trace " << options.trace << ": " << std::strerror(errno) << "\n";
            return 2;
        }
    }

    HeadlessFrontEnd frontEnd(std::move(steps), err);
    WebRun run;
    // Joins the tail words with single spaces: `A:\ZORVIK` and `X` become `A:\ZORVIK X`.
    for (const std::string& word : options.tail) run.tail += (run.tail.empty() ? "" : " ") + word;
    run.language = options.language;
    run.mouse = !options.noMouse;
    // Runs here are always headless, so counting loops take no time unless --pass-us says
    // otherwise.
    run.passMicroseconds = options.passMicroseconds.value_or(0);
    run.trace = traceFile.is_open() ? &traceFile : nullptr;
    run.traceName = options.trace;
    run.out = &std::cout;
    run.err = &err;
    run.dumpAtEnd = options.dumpAtEnd;
    run.origins = std::move(origins);
    const int status = runOnDrives(std::move(drives), run, frontEnd);
    traceFile.close();
    // Comes after the run, when the flush marks are final, and happens whatever status the program
    // ended with.
    for (const HeldImage& image : images) {
        std::string error;
        if (image.changed && !writeBack(image, error))
            err << "vexa: cannot write the image " << image.path << " back: " << error << "\n";
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (auto status = parseOptions(argc, argv, options, std::cout, std::cerr)) return *status;
    const int status = runNode(options);
    std::cout.flush();
    std::cerr.flush();
    return status;
}
