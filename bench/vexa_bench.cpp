// How fast the machine and the kit draw, as ratios to a memset of the whole
// graphics plane measured in the same run, so that the figures compare across
// hosts. With --check, a target missed is exit status 1.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "flow/program.h"
#include "kit/graphic_text.h"
#include "kit/window_frame.h"
#include "machine/front_end.h"
#include "machine/machine.h"
#include "machine/host_drives.h"
#include "machine/program_end.h"
#include "host/options.h"
#include "host/posix_port.h"
#include "host/run.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;

// Polls as the benchmark says: each poll may hand the program a key, and the
// poll after the last iteration ends the run.
class BenchFrontEnd : public FrontEnd {
public:
    std::function<bool(InputPort&)> onPoll = [](InputPort&) { return false; };
    void poll(InputPort& input, const ScreenView&) override {
        if (!onPoll(input)) throw ProgramEnd{0};
    }
    void pass(InputPort&, const ScreenView&) override {}
    void bell() override {}
};

// A machine with the real character generator, as a run has it.
struct Bench {
    BenchFrontEnd frontEnd;
    Machine machine{MachineConfig{}, DriveTable{}, openShinonomeGenerator(), frontEnd};
    Program program{machine};

    Bench() {
        program.settingsLines.assign(101, Bytes{});
        program.viewerLines.assign(1001, Bytes{});
        program.mouse.resetMouse();
    }
};

// Item 0 of the main menu.
const char* const kMenuLine = "0. \x81@\x8c\xbb\x8d\xdd\x82\xcc\x82\xdc\x82\xdc\x82\xc5\x8eg\x97p\x82\xb7\x82\xe9\x81"
                              "B ";

// 120 lines, some of them over a viewer row: more than the viewer's 101 entries.
void writeLongFile(const fs::path& file) {
    std::ofstream out(file, std::ios::binary);
    for (int n = 0; n < 120; ++n)
        out << "SET PATH" << n << "=A:\\DOS;A:\\WINDOWS;A:\\UTIL\\"
            << std::string(static_cast<std::size_t>(n % 90), 'X') << "\r\n";
}

void Memset(benchmark::State& state) {
    std::vector<uint8_t> plane(static_cast<std::size_t>(GraphicsPlane::kWidth) * GraphicsPlane::kHeight);
    int colour = 0;
    for (auto _ : state) {
        std::memset(plane.data(), ++colour & 15, plane.size());
        benchmark::DoNotOptimize(plane.data());
        benchmark::ClobberMemory();
    }
}

void PlainWindow(benchmark::State& state) {
    Bench b;
    for (auto _ : state) {
        WindowRect rect{180, 480, 80, 220, 1};
        drawWindow(b.machine, b.program.mouse, rect);
    }
}

void DocumentWindow(benchmark::State& state) {
    Bench b;
    for (auto _ : state) {
        WindowRect rect{0, 639, 0, 399, 0};
        drawWindow(b.machine, b.program.mouse, rect);
    }
}

void TextLine(benchmark::State& state) {
    Bench b;
    for (auto _ : state) drawText(b.machine, {180, 90, kMenuLine, 0, 15});
}

// The main menu drawn, up to its first reading of the mouse. Timed by hand up
// to that poll: unwinding out of the menu afterwards is no part of drawing it.
void WholeMenu(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    Bench b;
    Clock::time_point polled;
    b.frontEnd.onPoll = [&](InputPort&) {
        polled = Clock::now();
        return false;
    };
    for (auto _ : state) {
        const auto start = Clock::now();
        try {
            mainMenu(b.program);
        } catch (const ProgramEnd&) {}
        state.SetIterationTime(std::chrono::duration<double>(polled - start).count());
    }
}

// One page of the viewer: each poll hands it a scroll key, down through a
// live file longer than the viewer holds and back up, so every key redraws.
void ViewerPage(benchmark::State& state) {
    const fs::path drive = fs::temp_directory_path() / ("vexa-bench-" + std::to_string(::getpid()));
    fs::create_directories(drive);
    writeLongFile(drive / "AUTOEXEC.BAT");
    BenchFrontEnd frontEnd;
    DriveTable drives;
    std::string error;
    drives.mount('A', openFolderDrive(drive.string(), error));
    Machine machine{MachineConfig{}, std::move(drives), openShinonomeGenerator(), frontEnd};
    Program program{machine};
    program.settingsLines = {"", "vexa = A:\\AUTOEXEC.BAT"};
    program.settingsLines.resize(101);
    program.viewerLines.assign(1001, Bytes{});
    program.mouse.resetMouse();
    int step = 0;
    frontEnd.onPoll = [&](InputPort& input) {
        if (!state.KeepRunning()) return false;
        input.pushKey(step++ % 180 < 90 ? "2" : "8");
        return true;
    };
    try {
        viewerScreen(program);
    } catch (const ProgramEnd&) {}
    fs::remove_all(drive);
}

// The whole program in a headless run with pass time 0: startup, the viewer
// with 100 scrolls, back to the menu, the Windows switch, the farewell screen.
void WholeTour(benchmark::State& state) {
    const fs::path work = fs::temp_directory_path() / ("vexa-bench-tour-" + std::to_string(::getpid()));
    fs::remove_all(work);
    fs::create_directories(work);
    fs::copy(fs::path(VEXA_SOURCE_DIR) / "examples" / "disk", work / "disk", fs::copy_options::recursive);
    // Live and prepared files longer than the viewer holds: every scroll redraws.
    writeLongFile(work / "disk" / "AUTOEXEC.BAT");
    writeLongFile(work / "disk" / "SETUP" / "AUTOEXEC.WIN");
    {
        std::ofstream script(work / "tour.txt");
        script << "key 3\npoll\n";
        for (int n = 0; n < 100; ++n) script << (n % 2 ? "key 8" : "key 2") << "\npoll\n";
        script << "key esc\npoll\nkey 1\npoll\nkey x\npoll\n";
    }
    Options options;
    options.headless = true;
    options.input = (work / "tour.txt").string();
    options.drives = {{'A', (work / "disk").string()}};
    options.tail = {"A:\\ZORVIK"};
    std::ostringstream out, err;
    PosixPort port;
    for (auto _ : state) {
        if (run(options, port, out, err) != 0) state.SkipWithError(err.str().c_str());
    }
    fs::remove_all(work);
}

// Each figure is the best of fifteen runs: the host's other work only ever
// makes a run slower, so the minimum is the steadiest measure of our own.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
#define VEXA_BENCHMARK(name) \
    BENCHMARK(name)->Repetitions(15)->ReportAggregatesOnly(true)->ComputeStatistics("min", fastest)

VEXA_BENCHMARK(Memset);
VEXA_BENCHMARK(PlainWindow);
VEXA_BENCHMARK(DocumentWindow);
VEXA_BENCHMARK(TextLine);
VEXA_BENCHMARK(WholeMenu)->UseManualTime();
VEXA_BENCHMARK(ViewerPage);
VEXA_BENCHMARK(WholeTour)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration for the table of ratios.
class Collector : public benchmark::ConsoleReporter {
public:
    Collector() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_None) {}
    std::map<std::string, double> nanoseconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.aggregate_name == "min" || (run.run_type == Run::RT_Iteration && !run.error_occurred))
                nanoseconds[run.run_name.function_name] =
                    run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace
}  // namespace vexa

int main(int argc, char** argv) {
    using namespace vexa;
    bool check = false;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--check") == 0) check = true;
        else args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    const auto& ns = collector.nanoseconds;
    if (!ns.count("Memset")) return 0;
    const double memset = ns.at("Memset");
    struct Target {
        const char* name;
        double below;  // in memsets; 0 for none
    };
    const Target targets[] = {{"PlainWindow", 0}, {"DocumentWindow", 4}, {"TextLine", 0},
                              {"WholeMenu", 6},   {"ViewerPage", 0},     {"WholeTour", 0}};
    bool missed = false;
    std::printf("\n%-16s %12s %12s  %s\n", "", "time", "memsets", "target");
    std::printf("%-16s %9.1f us %12.2f\n", "Memset", memset / 1e3, 1.0);
    for (const Target& t : targets) {
        if (!ns.count(t.name)) continue;
        const double ratio = ns.at(t.name) / memset;
        const bool ok = t.below == 0 || ratio < t.below;
        missed |= !ok;
        std::printf("%-16s %9.1f us %12.2f  %s\n", t.name, ns.at(t.name) / 1e3, ratio,
                    t.below == 0 ? ""
                                 : (std::string(ok ? "under " : "MISSED, not under ") +
                                    std::to_string(static_cast<int>(t.below)))
                                       .c_str());
    }
    return check && missed ? 1 : 0;
}
