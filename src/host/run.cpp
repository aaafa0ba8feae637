#include "host/run.h"

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>

#include "flow/startup.h"
#include "host/headless/headless_front_end.h"
#include "machine/machine.h"
#include "machine/sjis.h"
#include "machine/program_end.h"
#include "host/screen_dump.h"
#include "host/desktop/desktop_front_end.h"

namespace vexa {

namespace {

constexpr int kBadSetup = 2;
// DOS keeps 126 bytes of a command tail; a longer one cannot be typed.
constexpr std::size_t kMaxTail = 126;
// About 1.5 s for the switch's 100 steps of 101 passes, as on the machine.
constexpr int kWindowPassMicroseconds = 150;

}  // namespace

int run(const Options& options, std::ostream& out, std::ostream& err) {
    namespace fs = std::filesystem;
    DosDrives drives;
    std::error_code ec;
    if (options.drives.empty()) drives.mount('A', fs::current_path(ec));
    for (const auto& [letter, dir] : options.drives) {
        if (!fs::is_directory(dir, ec)) {
            err << "vexa: --drive " << letter << ": " << dir << " is not a directory\n";
            return kBadSetup;
        }
        drives.mount(letter, fs::absolute(dir, ec));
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

    // The character generator's fonts are inflated while the window opens:
    // both take a while, and the first picture waits for both.
    std::future<std::unique_ptr<CharGenerator>> generatorLoad =
        std::async(options.headless ? std::launch::deferred : std::launch::async, openShinonomeGenerator);

    std::unique_ptr<FrontEnd> frontEnd;
    if (options.headless) {
        std::vector<ScriptStep> steps;
        if (!options.input.empty()) {
            std::ifstream script(options.input);
            if (!script) {
                err << "vexa: cannot read the input script " << options.input << "\n";
                return kBadSetup;
            }
            std::string error;
            steps = parseInputScript(script, error);
            if (!error.empty()) {
                err << "vexa: " << error << "\n";
                return kBadSetup;
            }
        }
        frontEnd = std::make_unique<HeadlessFrontEnd>(std::move(steps), err);
    } else {
        std::string error;
        frontEnd = openWindowFrontEnd({options.scale, options.fullscreen, options.mute}, error);
        if (!frontEnd) {
            err << "vexa: cannot open a window (" << error << "); run with --headless\n";
            return kBadSetup;
        }
    }

    std::ofstream traceFile;
    if (!options.trace.empty()) {
        traceFile.open(options.trace, std::ios::binary | std::ios::trunc);
        if (!traceFile) {
            err << "vexa: cannot write the trace " << options.trace << "\n";
            return kBadSetup;
        }
    }

    std::unique_ptr<CharGenerator> generator;
    try {
        generator = generatorLoad.get();
    } catch (const std::exception& e) {
        err << "vexa: " << e.what() << "\n";
        return kBadSetup;
    }

    MachineConfig config;
    config.typedTail = typedTail;
    config.mouseInstalled = !options.noMouse;
    config.passMicroseconds = options.passMicroseconds.value_or(options.headless ? 0 : kWindowPassMicroseconds);
    config.trace = traceFile.is_open() ? &traceFile : nullptr;
    config.out = &out;
    config.err = &err;
    Machine machine(config, std::move(drives), std::move(generator), *frontEnd);

    int status = 0;
    try {
        startup(machine);
    } catch (const ProgramEnd& end) {
        status = end.status;
    } catch (const InternalFault& fault) {
        err << "vexa: internal fault: " << fault.what() << "\n";
        status = kInternalFaultStatus;
    }

    if (!options.dumpAtEnd.empty()) {
        std::string error;
        const std::string& prefix = options.dumpAtEnd;
        const ScreenView& screen = machine.screen();
        if (!writeShot(screen, prefix + ".png", error) || !writePlane(screen, prefix + "-plane.png", error) ||
            !writeText(screen, prefix + ".txt", error))
            err << "vexa: " << error << "\n";
    }
    machine.traceExit(status);
    return status;
}

}  // namespace vexa
