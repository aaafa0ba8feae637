/*
 * Sets up a machine from a WebRun, runs it to its end and works out the exit status. runOnDrive
 * mounts a single drive as A, makes it the current one and goes on through runOnDrives. The drive
 * table moves into the machine, while the streams are passed by pointer and must last for the
 * whole call. run.err must be set, as it is dereferenced before anything else.
 */
#include "host/web/web_run.h"

#include "host/run.h"
#include "host/screen_dump.h"
#include "machine/machine.h"
#include "machine/sjis.h"

namespace vexa {

namespace {

// DOS keeps 126 bytes of a command tail; a longer one cannot be typed.
constexpr std::size_t kMaxTail = 126;

}  // namespace

int runOnDrives(DriveTable drives, const WebRun& run, FrontEnd& frontEnd) {
    std::ostream& err = *run.err;
    // Converted first, since the limit counts CP932 bytes: a kana of three bytes in UTF-8 counts
    // as two here.
    const Bytes typedTail = utf8ToCp932(run.tail);
    if (typedTail.size() > kMaxTail) {
        err << "vexa: the command tail is " << typedTail.size() << " bytes; DOS takes at most " << kMaxTail << "\n";
        return 2;
    }
    MachineConfig config;
    config.typedTail = typedTail;
    config.language = run.language;
    config.mouseInstalled = run.mouse;
    config.passMicroseconds = run.passMicroseconds;
    config.trace = run.trace;
    config.traceName = run.traceName;
    config.out = run.out;
    config.err = run.err;
    config.origins = run.origins;
    Machine machine(config, std::move(drives), openShinonomeGenerator(), frontEnd);
    const int status = runToEnd(machine, err);
    if (!run.dumpAtEnd.empty()) {
        std::string error;
        const std::string& prefix = run.dumpAtEnd;
        const ScreenView& screen = machine.screen();
        // The first dump that fails stops the others; the error is printed but the exit status
        // stays as it was.
        if (!writeShot(screen, prefix + ".png", error) || !writePlane(screen, prefix + "-plane.png", error) ||
            !writeText(screen, prefix + ".txt", error))
            err << "vexa: " << error << "\n";
    }
    // Gets the program's own status, before the line below may turn 0 into 1.
    machine.traceExit(status);
    if (status == 0 && machine.endedByProgram() && machine.copyFailed()) return 1;
    return status;
}

int runOnDrive(std::unique_ptr<Drive> driveA, const WebRun& run, FrontEnd& frontEnd) {
    DriveTable drives;
    drives.mount('A', std::move(driveA));
    drives.setCurrentDrive('A');
    return runOnDrives(std::move(drives), run, frontEnd);
}

}  // namespace vexa
