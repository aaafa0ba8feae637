// The helpers that run processes and read pictures: Linux's alone (fork,
// wait, mounts, libpng), beside the portable ones of test_support.cpp.
#include <png.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "host/options.h"
#include "host/posix_port.h"
#include "host/run.h"
#include "test_support.h"

namespace vexa::test {

// Decodes with no transforms set, so the result is the rows as stored, laid end to end: row y
// starts at y * rowBytes. A picture 640 pixels wide in 8-bit RGB has 1920 bytes a row.
std::vector<uint8_t> readPng(const fs::path& path) {
    // Raw rows: a plane's indexes as they are, without the palette applied.
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return {};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point, where setjmp then returns non-zero.
    // The reader and the file must be released here, as the release at the end is not reached.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return {};
    }
    png_init_io(png, file);
    png_read_info(png, info);
    const auto height = png_get_image_height(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<uint8_t> pixels(rowBytes * height, 0);
    for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, pixels.data() + y * rowBytes, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return pixels;
}

// Builds the command line the program would get and takes it through parseOptions and run without
// starting a process. Script and trace pass through files in scratch, which outlives the run.
RunResult runHeadless(const fs::path& drive, const std::string& script, const std::vector<std::string>& tail,
                      const std::vector<std::string>& moreOptions, bool withTrace) {
    TempDir scratch;
    const fs::path scriptFile = scratch / "input.txt";
    const fs::path traceFile = scratch / "trace.txt";
    writeFile(scriptFile, script);
    std::vector<std::string> args{"vexa",    "--headless",       "--drive", "A=" + drive.string(),
                                  "--input", scriptFile.string()};
    if (withTrace) {
        args.push_back("--trace");
        args.push_back(traceFile.string());
    }
    args.insert(args.end(), moreOptions.begin(), moreOptions.end());
    args.push_back("--");
    args.insert(args.end(), tail.begin(), tail.end());
    std::vector<const char*> argv;
    // These pointers lead into the strings of args, so args must not change from here on.
    for (const auto& a : args) argv.push_back(a.c_str());
    Options options;
    std::ostringstream out, err;
    RunResult result;
    // A status from parseOptions is already the result, and run is skipped.
    if (auto status = parseOptions(static_cast<int>(argv.size()), argv.data(), options, out, err)) {
        result.status = *status;
    } else {
        PosixPort port;
        result.status = run(options, port, out, err);
    }
    result.out = out.str();
    result.err = err.str();
    // Without withTrace this file was never named to the program, and readLines gives an empty
    // list for a missing file.
    result.trace = readLines(traceFile);
    return result;
}

// The child stays a zombie until its pid goes to waitForProcess. When exec fails it leaves with
// 127 by _exit, which skips the exit handlers copied from the parent.
pid_t spawnProcess(const std::vector<std::string>& args, unsigned alarmSeconds) {
    std::fflush(nullptr);  // or the child would write out what the parent has buffered
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        std::freopen("/dev/null", "r", stdin);
        if (alarmSeconds > 0) ::alarm(alarmSeconds);  // kept across exec
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// Without WUNTRACED, waitpid reports only a child that has ended, so one that did not exit was
// killed by a signal. SIGALRM is 14 on Linux and gives 142.
int waitForProcess(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Output goes to files, so a child that writes much cannot block on a full pipe while the parent
// waits. Status 126 means the limit could not be set, 127 that the directory change or exec
// failed.
RunResult runBinary(const std::vector<std::string>& args, const fs::path& workDir, std::size_t addressSpace,
                    const fs::path& binaryPath) {
    TempDir scratch;
    const fs::path outFile = scratch / "out", errFile = scratch / "err";
    RunResult result;
    const pid_t pid = ::fork();
    if (pid == 0) {
        // From here a relative binary path counts from workDir. The output paths are unaffected,
        // because TempDir keeps an absolute path.
        if (::chdir(workDir.c_str()) != 0) ::_exit(127);
        std::freopen(outFile.c_str(), "w", stdout);
        std::freopen(errFile.c_str(), "w", stderr);
        std::freopen("/dev/null", "r", stdin);
        if (addressSpace > 0) {
            // Soft and hard limit are equal, so an unprivileged child cannot raise it again; it
            // lasts across exec.
            const rlimit limit{addressSpace, addressSpace};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
        }
        std::vector<char*> argv;
        std::string binary = binaryPath.empty() ? std::string(VEXA_BINARY) : binaryPath.string();
        argv.push_back(binary.data());
        std::vector<std::string> copy = args;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(binary.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = readFile(outFile);
    result.err = readFile(errFile);
    return result;
}

RunResult runImageTool(const std::vector<std::string>& words, const fs::path& workDir) {
    std::vector<std::string> args{"image"};
    args.insert(args.end(), words.begin(), words.end());
    return runBinary(args, workDir);
}

// The child works on a copy of the parent's memory, so whatever body changes there is lost and
// only the returned string comes back.
std::string inChild(const std::function<std::string()>& body) {
    int ends[2];
    if (::pipe(ends) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ends[0]);
        const std::string report = body();
        const ssize_t written = ::write(ends[1], report.data(), report.size());
        ::_exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
    }
    ::close(ends[1]);
    // Read to the end before waiting: a report larger than the pipe holds would otherwise block
    // the child for good. The end is seen only because the parent has closed its own writing end.
    std::string report;
    char buffer[4096];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<size_t>(n));
    ::close(ends[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The suffix makes even an empty report non-empty, so a crashed child cannot pass for success.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) report += " (child ended badly)";
    return report;
}

// A new namespace inherits how mounts propagate, so a shared root would still pass mounts on to
// the host; marking the whole tree private stops that. It changes the calling process itself.
bool privateMounts() {
    if (::geteuid() != 0) return false;
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

}  // namespace vexa::test
