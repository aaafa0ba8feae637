// The window's own logic without a display (where its picture lies, which
// machine pixel a point is over, typed text as key texts), a run where no
// window can be opened, and the end-to-end scripts that drive the real window
// in an X server of their own.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "host/desktop/desktop_geometry.h"
#include "test_support.h"
#ifdef VEXA_HAVE_DESKTOP
#include "host/key_mapping.h"
#endif

namespace vexa {
namespace {

struct FitCase {
    const char* what;
    int width, height;
    Viewport expected;
};

TEST(DesktopGeometry, TheLargestWholeScaleThatFitsCentred) {
    const FitCase cases[] = {
        {"the picture's own size", 640, 400, {0, 0, 1}},
        {"exactly twice", 1280, 800, {0, 0, 2}},
        {"one pixel short of twice across", 1279, 800, {319, 200, 1}},
        {"wider than high: bars left and right", 2000, 1300, {40, 50, 3}},
        {"a 4K screen", 3840, 2160, {320, 80, 5}},
        {"smaller than the picture: scale 1, cut", 600, 300, {-20, -50, 1}},
    };
    for (const FitCase& c : cases) {
        const Viewport v = fitPicture(c.width, c.height);
        EXPECT_EQ(v.x, c.expected.x) << c.what;
        EXPECT_EQ(v.y, c.expected.y) << c.what;
        EXPECT_EQ(v.scale, c.expected.scale) << c.what;
    }
}

TEST(DesktopGeometry, OpensAtTheWantedScaleOrTheLargestThatFitsTheDesktop) {
    EXPECT_EQ(openingScale(2, 1920, 1080), 2);
    EXPECT_EQ(openingScale(3, 1920, 1080), 2);  // 1200 lines do not fit 1080
    EXPECT_EQ(openingScale(3, 1920, 1200), 3);  // exactly fits
    EXPECT_EQ(openingScale(16, 800, 600), 1);
    EXPECT_EQ(openingScale(2, 320, 200), 1);  // never below 1
}

struct PointCase {
    const char* what;
    Viewport viewport;
    double x, y;
    MachinePoint expected;
};

TEST(DesktopGeometry, PointsOfTheWindowAsMachinePixels) {
    const Viewport bars{110, 100, 2};
    const PointCase cases[] = {
        {"the picture's first pixel", bars, 110.5, 100.5, {0, 0, true}},
        {"its last", bars, 110 + 1279.5, 100 + 799.5, {639, 399, true}},
        {"just left of the picture, on the bar", bars, 109.5, 300, {-1, 100, false}},
        {"just below it", bars, 500, 900.5, {195, 400, false}},
        {"far off in the corner", bars, 0.5, 0.5, {-55, -50, false}},
        // A high-density display: window points are fractions of drawable pixels.
        {"the last quarter of a 4-pixel block", {0, 0, 4}, 3.99, 7.99, {0, 1, true}},
        {"the next block", {0, 0, 4}, 4.0, 8.0, {1, 2, true}},
    };
    for (const PointCase& c : cases) {
        const MachinePoint p = toMachine(c.viewport, c.x, c.y);
        EXPECT_EQ(p.x, c.expected.x) << c.what;
        EXPECT_EQ(p.y, c.expected.y) << c.what;
        EXPECT_EQ(p.onPicture, c.expected.onPicture) << c.what;
    }
}

#ifdef VEXA_HAVE_DESKTOP

struct KeysCase {
    const char* what;
    std::string typed;
    std::vector<Bytes> expected;
};

TEST(DesktopKeys, OneShiftJisKeyTextACharacter) {
    const KeysCase cases[] = {
        {"ASCII", "a", {"a"}},
        {"a full-width character", "漢", {"\x8a\xbf"}},
        {"a half-width katakana is one byte", "ｱ", {"\xb1"}},
        {"several characters at once, as an input method commits them", "aあ1", {"a", "\x82\xa0", "1"}},
        {"a character Shift-JIS lacks is dropped, its neighbours kept", "x😀y", {"x", "y"}},
        {"a stray byte is dropped", "\xff", {}},
        {"a character cut short is dropped", "\xe6\xbc", {}},
        {"a character cut short by the next one is dropped, the next one kept",
         "\xe6\xbc"
         "a",
         {"a"}},
    };
    for (const KeysCase& c : cases) EXPECT_EQ(keyTextsOf(c.typed), c.expected) << c.what;
}

TEST(Desktop, WhereNoWindowCanBeOpenedOneLineSuggestsHeadlessAndStatus2) {
    test::TempDir work;
    test::writeZorvik(work.path());
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    const test::RunResult r = test::runBinary({"A:\\ZORVIK"}, work.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("--headless"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// Where no window can be shown: no display, so that SDL has only drivers
// that show nothing, or a window module missing beside the binary.
TEST(Desktop, NoDisplayOrNoWindowModuleIsOneLineSuggestingHeadlessAndStatus2) {
    struct Case {
        const char* what;
        bool copyBinary;                  // a copy of the binary in a folder of its own
        std::vector<const char*> beside;  // and these of the build beside it
        const char* display;              // DISPLAY, or nullptr for none
        std::string said;                 // inside the line's parentheses, before SDL's own words
    };
    const Case cases[] = {
        {"no display, no video driver asked for", false, {}, nullptr,
         "(no display: DISPLAY and WAYLAND_DISPLAY are not set; SDL says: "},
        {"a display that cannot be opened", false, {}, ":97",
         "(the display cannot be opened (DISPLAY=:97); SDL says: "},
        {"the binary without its window modules", true, {}, nullptr,
         "(the window is not installed: the package vexa-window brings it (no vexa-desktop.so beside "},
        {"the first window module without SDL's", true, {"vexa-desktop.so"}, nullptr,
         "(the window is not installed whole: the package vexa-window brings it (no vexa-desktop-sdl.so beside "},
    };
    // For sanitizer builds: with a display to try, SDL loads libdbus, which
    // leaks (as tests/desktop/lib.sh says); our own leaks are the in-process
    // suites' to catch.
    const char* leaks = std::getenv("LSAN_OPTIONS");
    const std::string kept = leaks ? leaks : "";
    ::setenv("LSAN_OPTIONS", ("detect_leaks=0" + (kept.empty() ? "" : ":" + kept)).c_str(), 1);
    for (const Case& c : cases) {
        test::TempDir work;
        test::writeZorvik(work.path());
        if (c.display) ::setenv("DISPLAY", c.display, 1);
        else ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("SDL_VIDEODRIVER");
        std::filesystem::path binary;
        if (c.copyBinary) {
            binary = work / "vexa";
            std::filesystem::copy_file(VEXA_BINARY, binary);
            for (const char* file : c.beside)
                std::filesystem::copy_file(std::filesystem::path(VEXA_BINARY).parent_path() / file, work / file);
        }
        const test::RunResult r = test::runBinary({"A:\\ZORVIK"}, work.path(), 0, binary);
        EXPECT_EQ(r.status, 2) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_NE(r.err.find("--headless"), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << ": " << r.err;
        EXPECT_EQ(r.err.rfind("vexa: cannot open a window " + c.said, 0), 0u) << c.what << ": " << r.err;
        EXPECT_TRUE(r.err.ends_with("; run headless instead: --headless with --input FILE, or --switch windows|dos\n"))
            << c.what << ": " << r.err;
    }
    ::unsetenv("DISPLAY");
    if (leaks) ::setenv("LSAN_OPTIONS", kept.c_str(), 1);
    else ::unsetenv("LSAN_OPTIONS");
}

// The window's libraries come with its module: the binary itself needs none
// of them, so a headless run maps none.
TEST(Desktop, TheBinaryLinksNoWindowLibrary) {
    test::TempDir scratch;
    const std::string listing = (scratch / "ldd").string();
    const std::string command = std::string("ldd '") + VEXA_BINARY + "' >'" + listing + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string libraries = test::readFile(listing);
    for (const char* library : {"libSDL", "libX11", "libGL", "libasound", "libpulse", "libwayland"})
        EXPECT_EQ(libraries.find(library), std::string::npos) << library << " in\n" << libraries;
}

// The scripts drive the real window in an X server of their own (Xvfb with a
// window manager); each exits 77 when a tool it needs is missing.
class DesktopEndToEnd : public testing::TestWithParam<const char*> {};

TEST_P(DesktopEndToEnd, Passes) {
    test::TempDir scratch;
    const std::string log = (scratch / "log").string();
    const std::string command = std::string("VEXA='") + VEXA_BINARY + "' bash '" + VEXA_SOURCE_DIR + "/" + GetParam() +
                                "' >'" + log + "' 2>&1 </dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << test::readFile(log);
    EXPECT_EQ(WEXITSTATUS(status), 0) << test::readFile(log);
}

INSTANTIATE_TEST_SUITE_P(Scripts, DesktopEndToEnd,
                         testing::Values("tests/desktop/flow.sh", "tests/desktop/picture.sh",
                                         "tests/desktop/input_method.sh", "scripts/idle-cpu.sh"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             const std::string path = info.param;
                             std::string name = path.substr(path.rfind('/') + 1);
                             name = name.substr(0, name.find('.'));
                             name.erase(
                                 std::remove_if(name.begin(), name.end(), [](char c) { return c == '-' || c == '_'; }),
                                 name.end());
                             return name;
                         });

#endif

}  // namespace
}  // namespace vexa
