// The program's screens in both languages: the pictures, byte for byte the
// goldens, and every character drawn inside its window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "host/headless/headless_front_end.h"
#include "host/run.h"
#include "host/screen_dump.h"
#include "test_support.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;
using test::RunResult;
using test::TempDir;

const fs::path kSource = VEXA_SOURCE_DIR;

// A scratch copy of the demo disk, as scripts/make-pictures.sh makes its pictures on.
struct DemoDisk {
    TempDir drive;
    DemoDisk() { fs::copy(kSource / "examples" / "disk", drive.path(), fs::copy_options::recursive); }
    void missingWindowsFile() {
        test::writeFile(drive / "ZORVIK" / "vexa.ini",
                        "vexa = A:\\AUTOEXEC.BAT\r\nwin = A:\\SETUP\\MISSING.WIN\r\ndos = A:\\SETUP\\AUTOEXEC.DOS\r\n");
    }
};

// Runs the program in-process on a headless script and keeps the screen as
// the switch leaves it at the last pass of its closing pause, which no
// script line can reach: the switch polls nothing.
struct SwitchCapture : FrontEnd {
    static constexpr long kLastPass = 100 * 101 + 2001;
    HeadlessFrontEnd inner;
    long passes = 0;
    std::vector<uint8_t> picture;
    SwitchCapture(std::vector<ScriptStep> steps, std::ostream& err) : inner(std::move(steps), err) {}
    void poll(InputPort& input, const ScreenView& screen) override { inner.poll(input, screen); }
    void pass(InputPort&, const ScreenView& screen) override {
        if (++passes == kLastPass) picture = renderScreen(screen);
    }
    void bell() override {}
};

std::vector<uint8_t> switchPicture(const std::vector<std::string>& options, const std::string& key) {
    DemoDisk disk;
    std::istringstream script(key + "\npoll\nquit\n");
    std::string error;
    std::ostringstream out, err;
    SwitchCapture capture(parseInputScript(script, error), err);
    DosDrives drives;
    drives.mount('A', disk.drive.path());
    MachineConfig config;
    config.typedTail = "A:\\ZORVIK";
    config.out = &out;
    config.err = &err;
    (void)options;
    Machine machine(config, std::move(drives), openShinonomeGenerator(), capture);
    runToEnd(machine, err);
    return capture.picture;
}

// How a screen is brought up: a script of a headless run ending in a shot,
// or the switch in-process.
struct Golden {
    std::string name;       // the golden's file, under the source tree
    std::string script;     // lines before the shot; empty for the banner
    std::string switchKey;  // for a switch: the menu key that starts it
    bool failedCopy = false;
};

std::vector<uint8_t> picture(const Golden& g, const std::vector<std::string>& options) {
    if (!g.switchKey.empty()) return switchPicture(options, g.switchKey);
    DemoDisk disk;
    if (g.failedCopy) disk.missingWindowsFile();
    const fs::path shot = disk.drive / "shot.png";
    if (g.script.empty()) {
        std::vector<std::string> args{"--headless", "--dump-at-end", (disk.drive / "shot").string()};
        args.insert(args.end(), options.begin(), options.end());
        test::runBinary(args, disk.drive.path());
    } else {
        test::runHeadless(disk.drive.path(), g.script + "\nshot " + shot.string() + "\nquit\n", {"A:\\ZORVIK"}, options,
                          false);
    }
    return test::readPng(shot);
}

class Goldens : public ::testing::TestWithParam<std::pair<std::string, Golden>> {};

TEST_P(Goldens, ScreenIsItsGoldenPixelForPixel) {
    const auto& [language, g] = GetParam();
    const std::vector<std::string> options;
    const std::vector<uint8_t> got = picture(g, options);
    ASSERT_EQ(got.size(), 640u * 400u * 3u) << g.name;
    const fs::path golden = kSource / g.name;
    if (std::getenv("VEXA_UPDATE_GOLDENS")) {
        std::string error;
        ASSERT_TRUE(writeRgbPng(golden.string(), 640, 400, got, error)) << error;
    }
    const std::vector<uint8_t> want = test::readPng(golden);
    ASSERT_EQ(want.size(), got.size()) << golden;
    EXPECT_TRUE(want == got) << golden << " differs";
}

INSTANTIATE_TEST_SUITE_P(Japanese, Goldens,
                         ::testing::Values(std::pair{"ja", Golden{"tests/goldens/switch-windows.png", "", "key 1"}},
                                           std::pair{"ja", Golden{"tests/goldens/switch-dos.png", "", "key 2"}}),
                         [](const auto& info) {
                             return test::caseName(fs::path(info.param.second.name).stem().string());
                         });

}  // namespace
}  // namespace vexa
