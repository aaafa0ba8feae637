// Shared helpers of the tests: scratch drives, whole runs of the program.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <vector>

#include "host/headless/headless_front_end.h"
#include "machine/machine.h"

namespace vexa::test {

namespace fs = std::filesystem;

// Whether the tests are built with AddressSanitizer, whose shadow memory
// does not fit an address-space limit.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif

// A fresh directory under the system's temporary directory, removed afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

// The drive on host folder `dir`; nullptr when it cannot be opened.
std::unique_ptr<Drive> folderDrive(const fs::path& dir);

void writeFile(const fs::path& path, const std::string& bytes);
std::string readFile(const fs::path& path);
std::vector<std::string> readLines(const fs::path& path);

// The data directory of the worked examples: ZORVIK\vexa.PAL and ZORVIK\vexa.ini.
void writeZorvik(const fs::path& drive);
extern const char* const kZorvikPalette;
extern const char* const kZorvikSettings;

// The pixels of a dump, row by row: a plane's colour indexes, a shot's RGB
// triples (empty when unreadable).
std::vector<uint8_t> readPng(const fs::path& png);

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
    std::vector<std::string> trace;
};

// One headless run in-process, drive A on `drive`, with the script given.
RunResult runHeadless(const fs::path& drive, const std::string& script, const std::vector<std::string>& tail,
                      const std::vector<std::string>& moreOptions = {}, bool withTrace = true);

// One run of the real binary (or of `binary`, a copy of it) as a separate
// process, with these arguments; with `addressSpace`, the child's address
// space is limited to that many bytes.
RunResult runBinary(const std::vector<std::string>& args, const fs::path& workDir, std::size_t addressSpace = 0,
                    const fs::path& binary = {});

// One run of the image tool, `vexa image WORDS...`, as runBinary runs it.
RunResult runImageTool(const std::vector<std::string>& words, const fs::path& workDir);

// Starts `argv` (argv[0] looked up as the shell would) as a child process
// with its input and output on /dev/null; with `alarmSeconds`, a run that
// hangs ends by SIGALRM after that long.
pid_t spawnProcess(const std::vector<std::string>& argv, unsigned alarmSeconds = 0);
// Waits for it: its exit status, or 128 + the signal that ended it.
int waitForProcess(pid_t pid);

// Everything a directory holds, links not followed, keyed by relative path:
// any change to it, a file left behind included, shows as a difference.
std::map<std::string, std::string> snapshot(const fs::path& dir);

// Runs `body` in a child process, so that it may change mounts, limits or
// privileges; gives back what it reports: empty when all went as expected,
// "skip" when the host lets it not set up its case.
std::string inChild(const std::function<std::string()>& body);

// In a child: a mount namespace of its own, so that nothing it mounts is
// seen outside. Needs root.
bool privateMounts();

// A case's description as a test name: letters and digits, words joined by _.
std::string caseName(const std::string& what);

// A machine with no script behind it, for tests of single operations.
struct BareMachine {
    explicit BareMachine(const fs::path& drive = fs::temp_directory_path(), bool mouse = true, const Bytes& tail = {});
    std::ostringstream trace;
    std::ostringstream out;
    std::ostringstream err;
    HeadlessFrontEnd frontEnd{{}, err};
    std::unique_ptr<Machine> machine;
    std::vector<std::string> traceLines() const;
};

}  // namespace vexa::test
