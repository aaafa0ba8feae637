// The program's screens in both languages: the pictures, pixel for pixel the
// goldens; every character drawn inside its window; English changing nothing
// but the texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "flow/screen_texts.h"
#include "host/headless/headless_front_end.h"
#include "host/run.h"
#include "host/screen_dump.h"
#include "machine/sjis.h"
#include "test_support.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;
using test::RunResult;
using test::TempDir;

const fs::path kSource = VEXA_SOURCE_DIR;

std::vector<std::string> languageOptions(Language language) {
    if (language == Language::kEnglish) return {"--language", "en"};
    return {};
}

// A scratch copy of the demo disk, on which scripts/make-pictures.sh makes the
// README's pictures.
struct DemoDisk {
    TempDir drive;
    explicit DemoDisk(bool missingWindowsFile = false) {
        fs::copy(kSource / "examples" / "disk", drive.path(), fs::copy_options::recursive);
        if (missingWindowsFile) {  // as make-pictures.sh takes the prepared file away
            const fs::path ini = drive / "ZORVIK" / "vexa.ini";
            std::string settings = test::readFile(ini);
            settings.replace(settings.find("AUTOEXEC.WIN"), 12, "MISSING.WIN");
            test::writeFile(ini, settings);
        }
    }
    RunResult run(Language language, const std::string& script, const std::vector<std::string>& tail = {"A:\\ZORVIK"},
                  std::vector<std::string> options = {}) {
        for (const auto& o : languageOptions(language)) options.push_back(o);
        return test::runHeadless(drive.path(), script, tail, options);
    }
};

// Keeps the screen as the switch leaves it, at the last pass of its closing
// pause: no script line reaches it there, since the switch polls nothing.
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

std::vector<uint8_t> switchPicture(Language language, const std::string& key) {
    DemoDisk disk;
    std::istringstream script(key + "\npoll\nquit\n");
    std::string error;
    std::ostringstream out, err;
    SwitchCapture capture(parseInputScript(script, error), err);
    DriveTable drives;
    drives.mount('A', test::folderDrive(disk.drive.path()));
    MachineConfig config;
    config.typedTail = "A:\\ZORVIK";
    config.language = language;
    config.out = &out;
    config.err = &err;
    Machine machine(config, std::move(drives), openShinonomeGenerator(), capture);
    EXPECT_EQ(runToEnd(machine, err), 0) << err.str();
    return capture.picture;
}

// One screen and how it is brought up: the script of a headless run up to
// its shot (none for the banner), or the menu key of a switch.
struct Golden {
    Language language;
    std::string file;  // under the source tree
    std::string script = {};
    std::string switchKey = {};
    bool failedCopy = false;
};

void PrintTo(const Golden& g, std::ostream* os) { *os << g.file; }

std::vector<uint8_t> picture(const Golden& g) {
    if (!g.switchKey.empty()) return switchPicture(g.language, g.switchKey);
    DemoDisk disk(g.failedCopy);
    const fs::path shot = disk.drive / "shot";
    if (g.script.empty()) disk.run(g.language, "", {}, {"--dump-at-end", shot.string()});
    else disk.run(g.language, g.script + "\nshot " + shot.string() + ".png\nquit\n");
    return test::readPng(shot.string() + ".png");
}

class Goldens : public ::testing::TestWithParam<Golden> {};

// VEXA_UPDATE_GOLDENS=1 writes what the program draws now over the goldens
// (the README's, in docs/, are made by scripts/make-pictures.sh as well).
TEST_P(Goldens, ScreenIsItsGoldenPixelForPixel) {
    const Golden& g = GetParam();
    const std::vector<uint8_t> got = picture(g);
    ASSERT_EQ(got.size(), 640u * 400u * 3u) << g.file;
    const fs::path golden = kSource / g.file;
    if (std::getenv("VEXA_UPDATE_GOLDENS")) {
        std::string error;
        ASSERT_TRUE(writeRgbPng(golden.string(), 640, 400, got, error)) << error;
    }
    const std::vector<uint8_t> want = test::readPng(golden);
    ASSERT_EQ(want.size(), got.size()) << golden;
    EXPECT_TRUE(want == got) << golden << " differs from what the program draws";
}

const Language kJa = Language::kJapanese, kEn = Language::kEnglish;

std::string goldenName(const ::testing::TestParamInfo<Golden>& info) {
    return test::caseName(fs::path(info.param.file).parent_path().filename().string() + " " +
                          fs::path(info.param.file).stem().string());
}

// The Japanese ones are the pictures the program drew before it knew English.
INSTANTIATE_TEST_SUITE_P(Japanese, Goldens,
                         ::testing::Values(Golden{kJa, "docs/banner.png"}, Golden{kJa, "docs/menu.png", "poll"},
                                           Golden{kJa, "docs/viewer.png", "key 3\npoll"},
                                           Golden{kJa, "tests/program/goldens/switch-windows.png", "", "key 1"},
                                           Golden{kJa, "tests/program/goldens/switch-dos.png", "", "key 2"},
                                           Golden{kJa, "docs/switch-failed.png", "key 1\npoll", "", true},
                                           Golden{kJa, "docs/farewell.png", "key 1\npoll"}),
                         goldenName);

INSTANTIATE_TEST_SUITE_P(
    English, Goldens,
    ::testing::Values(Golden{kEn, "tests/program/goldens/banner-en.png"}, Golden{kEn, "docs/menu-en.png", "poll"},
                      Golden{kEn, "tests/program/goldens/viewer-en.png", "key 3\npoll"},
                      Golden{kEn, "tests/program/goldens/switch-windows-en.png", "", "key 1"},
                      Golden{kEn, "tests/program/goldens/switch-dos-en.png", "", "key 2"},
                      Golden{kEn, "tests/program/goldens/switch-failed-en.png", "key 1\npoll", "", true},
                      Golden{kEn, "tests/program/goldens/farewell-en.png", "key 1\npoll"}),
    goldenName);

// The trace of a tour of every screen, written by the program before it knew
// English: the default run and `--language ja` still write it byte for byte.
TEST(Languages, JapaneseTourWritesTheTraceItAlwaysWrote) {
    const std::string tour =
        "poll\nkey 3\npoll\nkey 2\npoll\nmove 630 375\ndown\npoll 3\nup\nmove 630 50\ndown\npoll\nup\nkey 8\npoll\n"
        "key esc\npoll\nmove 200 128\ndown\npoll\nup\npoll\nkey x\npoll\n";
    const auto golden = test::readLines(kSource / "tests" / "program" / "goldens" / "tour.trace");
    ASSERT_EQ(golden.size(), 741u);
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--language", "ja"}}) {
        DemoDisk disk;
        const RunResult r = test::runHeadless(disk.drive.path(), tour, {"A:\\ZORVIK"}, options);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.trace == golden) << options.size();
    }
}

// --- Every character inside its window ---------------------------------------

struct Window {
    int x1, x2, y1, y2;
    bool document = false;
};

const Window kMenu{150, 450, 50, 240}, kSwitch{180, 480, 80, 220}, kViewer{0, 639, 0, 399, true},
    kFarewell{120, 420, 110, 250};
const Window kButton{160, 440, 190, 210};

struct Cell {
    int x, y, width;
    std::string what;  // the trace line it came from
};

// Where a cell may stand: in the title bar between the close box and the
// bar's end (or the document window's right title box), else in the body; a
// cell in the menu button's rows on the button's face; and on the document
// window, left of its scroll bar below the help band.
std::string misplaced(const Cell& c, const Window& w) {
    const int right = c.x + c.width - 1, bottom = c.y + 15;
    if (c.x < w.x1 + 1 || right > w.x2 || c.y < w.y1 + 1 || bottom > w.y2) return "outside the window";
    if (c.y < w.y1 + 20) {
        if (bottom > w.y1 + 19) return "across the title bar's rule";
        if (c.x < w.x1 + 27 || right > (w.document ? w.x2 - 27 : w.x2 - 4)) return "over a title box";
        return "";
    }
    if (c.y <= w.y1 + 20) return "on the title bar's rule";
    if (w.document && c.y < w.y1 + 40 && bottom > w.y1 + 39) return "across the help band";
    if (w.document && c.y > w.y1 + 42 && right > w.x2 - 17) return "over the scroll bar";
    if (&w == &kMenu && bottom >= kButton.y1 && c.y <= kButton.y2 &&
        (c.x < kButton.x1 + 2 || right > kButton.x2 - 2 || c.y < kButton.y1 + 2 || bottom > kButton.y2 - 2))
        return "off the button's face";
    return "";
}

// A `print` line's text, as the trace has it and as the program wrote it.
std::string traceText(const std::string& line) {
    std::string text;
    for (std::size_t i = line.find('"') + 1; i + 1 < line.size(); ++i) {
        if (line[i] == '\\') ++i;
        text += line[i];
    }
    return text;
}
Bytes printed(const std::string& line) { return utf8ToCp932(traceText(line)); }

// The cells of a trace, screen by screen: a screen's graphic texts are the
// `char` lines after its bell, and its text-screen lines follow them.
std::vector<std::vector<Cell>> cellsByScreen(const std::vector<std::string>& trace) {
    std::vector<std::vector<Cell>> screens;
    bool newScreen = true;
    auto generator = blankGenerator();
    for (const std::string& line : trace) {
        int x = 0, y = 0, fg = 0, bg = 0;
        unsigned code = 0;
        if (line == "beep") {
            newScreen = true;
        } else if (std::sscanf(line.c_str(), "char %d %d %x %d %d", &x, &y, &code, &fg, &bg) == 5) {
            if (newScreen) screens.emplace_back();
            newScreen = false;
            screens.back().push_back({x, y, generator->cell(static_cast<uint16_t>(code)).width, line});
        } else if (int row = 0, column = 0; std::sscanf(line.c_str(), "print %d %d", &row, &column) == 2) {
            const int columns = static_cast<int>(printed(line).size());
            if (!screens.empty() && columns > 0)
                screens.back().push_back({(column - 1) * 8, (row - 1) * 16, columns * 8, line});
        }
    }
    return screens;
}

struct Tour {
    std::string what;
    std::string script = {};
    std::vector<const Window*> windows;  // of the screens, in order
    bool failedCopy = false;
};

TEST(Languages, EveryCharacterOfEveryScreenLiesInsideItsWindow) {
    const Tour tours[] = {
        {"menu", "quit", {&kMenu}},
        {"Windows switch", "key 1\npoll\nquit", {&kMenu, &kSwitch, &kFarewell}},
        {"DOS switch", "key 2\npoll\nquit", {&kMenu, &kSwitch, &kFarewell}},
        {"failed copy", "key 1\npoll\nquit", {&kMenu, &kSwitch}, true},
        {"viewer", "key 3\npoll\nquit", {&kMenu, &kViewer}},
    };
    for (const Language language : {kJa, kEn})
        for (const Tour& tour : tours) {
            DemoDisk disk(tour.failedCopy);
            const RunResult r = disk.run(language, tour.script);
            const auto screens = cellsByScreen(r.trace);
            const std::string where = tour.what + (language == kEn ? " in English" : " in Japanese");
            ASSERT_EQ(screens.size(), tour.windows.size()) << where;
            for (std::size_t s = 0; s < screens.size(); ++s)
                for (const Cell& cell : screens[s]) {
                    const std::string fault = misplaced(cell, *tour.windows[s]);
                    EXPECT_EQ(fault, "") << where << ": " << cell.what;
                }
        }
}

TEST(Languages, UsageBannerKeepsToItsThirteenLinesInBoth) {
    for (const Language language : {kJa, kEn}) {
        DemoDisk disk;
        const RunResult r = disk.run(language, "", {}, {"--dump-at-end", (disk.drive / "end").string()});
        const auto text = test::readLines(disk.drive / "end.txt");
        ASSERT_EQ(text.size(), 25u);
        std::vector<std::string> printedLines;
        for (const auto& line : r.trace)
            if (line.rfind("print ", 0) == 0) printedLines.push_back(line);
        ASSERT_EQ(printedLines.size(), 13u);
        // Each line on a row of its own: none runs over the 80 columns.
        for (std::size_t i = 0; i < 13; ++i) {
            EXPECT_LE(printed(printedLines[i]).size(), 80u) << printedLines[i];
            std::string line = traceText(printedLines[i]);
            line.erase(line.find_last_not_of(' ') + 1);
            EXPECT_EQ(text[i], line) << i;
        }
        for (std::size_t i = 13; i < 25; ++i) EXPECT_EQ(text[i], "") << i;
    }
}

// --- English changes the texts and nothing else ------------------------------

// A trace with the texts taken out: graphic text's cells, the text screen's
// words.
std::vector<std::string> withoutTexts(const std::vector<std::string>& trace) {
    std::vector<std::string> out;
    for (const std::string& line : trace) {
        if (line.rfind("char ", 0) == 0) continue;
        out.push_back(line.rfind("print ", 0) == 0 ? line.substr(0, line.find('"')) : line);
    }
    return out;
}

TEST(Languages, EnglishRunsAsTheJapaneseDoesButForItsTexts) {
    struct Case {
        std::string what;
        std::string script = {};
        bool failedCopy;
        std::string liveFile;  // the live file's name on the demo disk after the run
        int status;
    };
    const std::string tour = "key 3\npoll\nkey 2\npoll\nkey 8\npoll\nkey esc\npoll\n";
    const Case cases[] = {
        {"Windows switch", tour + "key 1\npoll\nkey x\npoll\n", false, "SETUP/AUTOEXEC.WIN", 0},
        {"DOS switch", "key 2\npoll\nkey x\npoll\n", false, "SETUP/AUTOEXEC.DOS", 0},
        {"failed copy", "key 1\npoll\nkey x\npoll\nkey y\npoll\n", true, "AUTOEXEC.BAT", 1},
        {"farewell from the menu", "key 0\npoll\nkey x\npoll\n", false, "AUTOEXEC.BAT", 0},
    };
    for (const Case& c : cases) {
        DemoDisk ja(c.failedCopy), en(c.failedCopy);
        const RunResult rj = ja.run(kJa, c.script), re = en.run(kEn, c.script);
        EXPECT_EQ(re.status, rj.status) << c.what;
        EXPECT_EQ(re.status, c.status) << c.what;
        // The host's lines are its own, in English, naming each run's own folder.
        auto hostLines = [](std::string err, const fs::path& folder) {
            for (auto at = err.find(folder.string()); at != std::string::npos; at = err.find(folder.string()))
                err.replace(at, folder.string().size(), "FOLDER");
            return err;
        };
        EXPECT_EQ(hostLines(re.err, en.drive.path()), hostLines(rj.err, ja.drive.path())) << c.what;
        EXPECT_EQ(test::snapshot(en.drive.path()), test::snapshot(ja.drive.path())) << c.what;
        EXPECT_EQ(test::readFile(en.drive / "AUTOEXEC.BAT"), test::readFile(kSource / "examples" / "disk" / c.liveFile))
            << c.what;
        EXPECT_EQ(withoutTexts(re.trace), withoutTexts(rj.trace)) << c.what;
        // Never a full-width cell in English.
        const auto generator = blankGenerator();
        for (const std::string& line : re.trace) {
            unsigned code = 0;
            if (std::sscanf(line.c_str(), "char %*d %*d %x", &code) == 1) {
                EXPECT_EQ(generator->cell(static_cast<uint16_t>(code)).width, 8) << c.what << ": " << line;
            }
        }
    }
}

TEST(Languages, OneLineSwitchLeavesTheSameLiveFileAndStatusInBoth) {
    struct Case {
        std::string environment;
        bool failedCopy;
        std::string liveFile;  // as the demo disk has it, under another name
        int status;
    };
    for (const Case& c : {Case{"windows", false, "SETUP/AUTOEXEC.WIN", 0}, Case{"dos", false, "SETUP/AUTOEXEC.DOS", 0},
                          Case{"windows", true, "AUTOEXEC.BAT", 1}}) {
        std::map<std::string, std::string> drives[2];
        for (const Language language : {kJa, kEn}) {
            DemoDisk disk(c.failedCopy);
            std::vector<std::string> args{"--switch", c.environment, "--drive", "A=" + disk.drive.path().string()};
            for (const auto& o : languageOptions(language)) args.push_back(o);
            args.push_back("A:\\ZORVIK");
            const RunResult r = test::runBinary(args, disk.drive.path());
            EXPECT_EQ(r.status, c.status) << c.environment << " " << r.err;
            EXPECT_EQ(test::readFile(disk.drive / "AUTOEXEC.BAT"),
                      test::readFile(kSource / "examples" / "disk" / c.liveFile));
            drives[language == kEn] = test::snapshot(disk.drive.path());
        }
        EXPECT_EQ(drives[1], drives[0]) << c.environment;
    }
}

TEST(Languages, EnglishTextsAreHalfWidthAndTitlesCentredOnTheirTwins) {
    for (const SjisText* text : everyText(kEnglishTexts))
        for (const char c : text->bytes)
            EXPECT_TRUE(c >= 0x20 && c < 0x7F) << text->bytes << ": not a printable ASCII character";
    // Graphic text's width: 16 pixels for a two-byte character, 8 for a byte.
    auto width = [](std::string_view bytes) {
        int pixels = 0;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const auto b = static_cast<uint8_t>(bytes[i]);
            const bool lead = (b >= 0x81 && b <= 0x9F) || b >= 0xE0;
            pixels += lead ? 16 : 8;
            i += lead;
        }
        return pixels;
    };
    const TitleText ScreenTexts::*titles[] = {&ScreenTexts::menuTitle, &ScreenTexts::switchWindowsTitle,
                                              &ScreenTexts::switchDosTitle, &ScreenTexts::viewerTitle,
                                              &ScreenTexts::farewellTitle};
    for (const auto title : titles) {
        const TitleText &ja = kJapaneseTexts.*title, &en = kEnglishTexts.*title;
        EXPECT_EQ(2 * en.x + width(en.text.bytes), 2 * ja.x + width(ja.text.bytes)) << en.text.bytes;
    }
    // The menu items' words start where the Japanese ones do, after their
    // number and full-width blank.
    for (const SjisText ScreenTexts::*item :
         {&ScreenTexts::menuItem0, &ScreenTexts::menuItem1, &ScreenTexts::menuItem2}) {
        const std::string_view ja = (kJapaneseTexts.*item).bytes, en = (kEnglishTexts.*item).bytes;
        EXPECT_EQ(width(en.substr(0, en.find_first_not_of("012. "))), width(ja.substr(0, ja.find("\x81@") + 2))) << en;
    }
    // Each key hint of the viewer's help where its Japanese twin stands.
    const std::string_view ja = kJapaneseTexts.viewerKeyHelp.bytes, en = kEnglishTexts.viewerKeyHelp.bytes;
    const std::pair<const char*, const char*> hints[] = {
        {"\x8f\xe3", "Scroll up"}, {"\x89\xba", "Scroll down"}, {"\x8fI\x97\xb9", "Quit"}};
    for (const auto& [jaHint, enHint] : hints)
        EXPECT_EQ(width(en.substr(0, en.find(enHint))), width(ja.substr(0, ja.find(jaHint)))) << enHint;
}

TEST(Languages, RunTimeErrorReportsInEnglish) {
    DemoDisk disk;
    const RunResult r = disk.run(kEn, "", {"A:\\NOWHERE"});
    EXPECT_EQ(r.status, 53);
    EXPECT_NE(r.err.find("File not found(ERR=53)\nmodule=VEXA0121 at address"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace vexa
