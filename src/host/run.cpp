#include "host/run.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>

#include "flow/startup.h"
#include "host/drive_opening.h"
#include "host/headless/headless_front_end.h"
#include "host/host_path.h"
#include "host/options.h"
#include "host/port.h"
#include "host/screen_dump.h"
#include "machine/machine.h"
#include "machine/program_end.h"
#include "machine/sjis.h"

namespace vexa {

namespace {

constexpr int kBadSetup = 2;
constexpr int kCopyFailed = 1;
// DOS keeps 126 bytes of a command tail; a longer one cannot be typed.
constexpr std::size_t kMaxTail = 126;
// About 1.5 s for the switch's 100 steps of 101 passes, as on the machine.
constexpr int kWindowPassMicroseconds = 150;

// The keys of the run: a one-line run's own, or its input script's. False
// after one line on `err` when the script cannot be had.
bool readSteps(const Options& options, const Port& port, std::vector<ScriptStep>& steps, std::ostream& err) {
    std::string error;
    if (options.switchTo) {
        // The user's own keys: the item, then one for the farewell screen, and
        // one more before it when a failed copy waits for a key.
        std::istringstream keys(std::string("key ") + (options.switchTo == 1 ? "1" : "2") +
                                "\npoll\nkey enter\npoll\nkey enter\npoll\n");
        steps = parseInputScript(keys, error);
        return true;
    }
    if (!options.headless || options.input.empty()) return true;
    // A directory opens as a stream that reads as empty: it is refused by
    // name, before anything could run on no input.
    std::ifstream script;
    const bool directory = port.kind(options.input) == Port::PathKind::kFolder;
    if (!directory) script.open(hostPath(options.input), std::ios::binary);
    if (!script.is_open()) {
        err << "vexa: cannot read the input script " << options.input << ": "
            << (directory ? "it is a directory" : std::strerror(errno)) << "\n";
        return false;
    }
    steps = parseInputScript(script, error);
    if (script.bad()) {
        err << "vexa: cannot read the input script " << options.input << "\n";
        return false;
    }
    if (!error.empty()) {
        err << "vexa: " << error << "\n";
        return false;
    }
    return true;
}

// The trace, created before a window opens, so that a bad name runs
// nothing, and the backup folder, made now, found before anything runs;
// false after one line on `err` when either cannot be had.
bool openTraceAndBackup(const Options& options, Port& port, std::unique_ptr<std::ostream>& trace, MachineConfig& config,
                        std::ostream& err) {
    std::string error;
    if (!options.trace.empty()) {
        trace = port.createTrace(options.trace, error);
        if (!trace) {
            err << "vexa: cannot create the trace " << options.trace << ": " << error << "\n";
            return false;
        }
    }
    if (!options.backup.empty()) {
        config.backup = port.openBackup(options.backup, config.backupDir, error);
        if (!config.backup) {
            err << "vexa: --backup: " << error << "\n";
            return false;
        }
    }
    return true;
}

void dumpAtEnd(const ScreenView& screen, const std::string& prefix, std::ostream& err) {
    std::string error;
    if (!writeShot(screen, prefix + ".png", error) || !writePlane(screen, prefix + "-plane.png", error) ||
        !writeText(screen, prefix + ".txt", error))
        err << "vexa: " << error << "\n";
}

}  // namespace

int runToEnd(Machine& machine, std::ostream& err) {
    try {
        startup(machine);
    } catch (const ProgramEnd& end) {
        return end.status;
    } catch (const InternalFault& fault) {
        err << "vexa: internal fault: " << fault.what() << "\n";
        return kInternalFaultStatus;
    } catch (const std::bad_alloc&) {
        // Unwound out of the program, whatever asked for the memory: what
        // it held is freed, so the report can be written.
        return machine.memoryShortage();
    }
    return 0;
}

int run(const Options& options, Port& port, std::ostream& out, std::ostream& err) {
    std::string joined;
    for (const std::string& word : options.tail) joined += (joined.empty() ? "" : " ") + word;
    MachineConfig config;
    DriveTable drives;
    if (mountDrives(options, !joined.empty(), port, drives, config.origins, err)) return kBadSetup;
    config.typedTail = utf8ToCp932(joined);
    if (config.typedTail.size() > kMaxTail) {
        err << "vexa: the command tail is " << config.typedTail.size() << " bytes; DOS takes at most " << kMaxTail
            << "\n";
        return kBadSetup;
    }
    std::vector<ScriptStep> steps;
    std::unique_ptr<std::ostream> trace;
    if (!readSteps(options, port, steps, err) || !openTraceAndBackup(options, port, trace, config, err))
        return kBadSetup;

    std::unique_ptr<FrontEnd> frontEnd;
    if (!options.headless) {
        std::string error;
        frontEnd = port.openWindow(options, error);
        // Without a tail the program only prints its banner, which the
        // terminal shows as well as a window would.
        if (!frontEnd && !config.typedTail.empty()) {
            err << "vexa: cannot open a window (" << error
                << "); run headless instead: --headless with --input FILE, or --switch windows|dos\n";
            return kBadSetup;
        }
    }
    const bool headless = !frontEnd;
    if (headless) frontEnd = std::make_unique<HeadlessFrontEnd>(std::move(steps), err);
    config.mouseInstalled = !options.noMouse;
    config.language = options.language;
    config.passMicroseconds = options.passMicroseconds.value_or(headless ? 0 : kWindowPassMicroseconds);
    config.trace = trace.get();
    config.traceName = options.trace;
    config.out = &out;
    config.err = &err;
    config.dryRun = options.dryRun;
    Machine machine(std::move(config), std::move(drives), openShinonomeGenerator(), *frontEnd);

    const int status = runToEnd(machine, err);
    if (!options.dumpAtEnd.empty()) dumpAtEnd(machine.screen(), options.dumpAtEnd, err);
    machine.traceExit(status);
    // The trace is whole on its disk before the port writes anything back.
    trace.reset();
    port.ended(err);
    // The program's own end after a failed copy: its code stays 0 in the
    // trace, but a script must be able to tell.
    if (status == 0 && machine.endedByProgram() && machine.copyFailed()) return kCopyFailed;
    return status;
}

}  // namespace vexa
