// Inputs of any size: items far longer than the program looks at, script
// lines of any length, and a memory shortage met anywhere. The program must
// see exactly what it would see of the whole item, and the host must neither
// abort nor echo a huge line.
#include <gtest/gtest.h>

#include <new>
#include <streambuf>

#include "data/palette.h"
#include "data/settings.h"
#include "host/run.h"
#include "machine/sjis.h"
#include "test_support.h"
#include "whole_item_reader.h"

namespace vexa {
namespace {

using test::RunResult;
using test::TempDir;
using test::kAddressSanitizer;


// Every item of a file as the plain whole-item reader gives it.
std::vector<std::string> wholeItems(const std::string& file, std::size_t most) {
    test::WholeItemReader reader(file);
    std::vector<std::string> items;
    while (items.size() < most && !reader.atEnd()) items.push_back(*reader.readItem());
    return items;
}

// A text dump's rows as the viewer writes the entries: up to four pieces of
// 76 bytes each, from column 2, trailing blanks gone as the dump drops them.
std::vector<std::string> viewerRows(const std::vector<std::string>& entries, std::size_t rows) {
    std::vector<std::string> out;
    for (const std::string& e : entries) {
        for (std::size_t piece = 0; piece < 4 && out.size() < rows; ++piece) {
            if (piece > 0 && e.size() <= 76 * piece) break;
            std::string row = " " + (e.size() > 76 * piece ? e.substr(76 * piece, 76) : std::string());
            row.erase(row.find_last_not_of(' ') + 1);
            out.push_back(row);
        }
    }
    out.resize(rows);
    return out;
}

std::string pattern(std::size_t n) {
    std::string s(n, ' ');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('A' + i % 26);
    return s;
}

TEST(HugeItems, ViewerShowsWhatTheWholeItemsWouldShow) {
    // Long entries around the bytes shown and kept, with blanks and two-byte
    // characters where the cut falls.
    const std::string entries[] = {
        pattern(303),
        pattern(304),
        pattern(305) + "\x82\xa0",
        pattern(511) + "\x82",
        pattern(300) + std::string(1000, ' ') + "B",
        pattern(300) + std::string(1000, ' '),
        "  " + pattern(2 << 20),
        "\"" + pattern(600) + ", " + pattern(600) + "\"",
    };
    for (const std::string& entry : entries) {
        TempDir drive;
        test::writeZorvik(drive.path());
        const std::string file = entry + "\r\nNEXT\r\n";
        test::writeFile(drive / "AUTOEXEC.BAT", file);
        const std::string dump = (drive / "v.txt").string();
        RunResult r =
            test::runHeadless(drive.path(), "key 3\npoll\ntext " + dump + "\nquit\n", {"A:\\ZORVIK"}, {}, false);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto rows = test::readLines(dump);
        ASSERT_EQ(rows.size(), 25u);
        const std::vector<std::string> shown(rows.begin() + 3, rows.begin() + 9);
        EXPECT_EQ(shown, viewerRows(wholeItems(file, 101), 6)) << entry.size();
    }
}

TEST(HugeItems, SettingsAndPaletteFindWhatTheWholeItemsHold) {
    // Settings items that reach the last byte the lookup reads, or run far
    // past what is kept; the value found is the one of the whole items.
    const std::string settingsItems[] = {
        "vexa = " + std::string(45, 'Q') + " tail" + std::string(1 << 20, 'z'),
        "vexa     = " + std::string(30, ' ') + std::string(40, 'R') + std::string(600, 'S'),
        "vexa      =" + std::string(31, ' ') + "T" + std::string(600, 'U'),
        "vexa = A:\\LIVE.BAT" + std::string(600, ' ') + "y",
        "vexa" + std::string(3 << 20, 'V'),
        "VEXA = \"" + std::string(700, 'W'),
    };
    for (const std::string& item : settingsItems) {
        TempDir drive;
        test::writeZorvik(drive.path());
        const std::string ini = "; title\r\n" + item + "\r\n";
        const std::string pal =
            "0 15 15 15" + std::string(1 << 20, '9') + "\r\n" + std::string(test::kZorvikPalette).substr(12);
        test::writeFile(drive / "ZORVIK" / "vexa.ini", ini);
        test::writeFile(drive / "ZORVIK" / "vexa.PAL", pal);
        RunResult r = test::runHeadless(drive.path(), "key 3\npoll\nquit\n", {"A:\\ZORVIK"});
        const Bytes value = findSetting(wholeItems(ini, 16), "vexa", "VEXA");
        const std::vector<std::string> colours = wholeItems(pal, 16);
        EXPECT_NE(std::find(r.trace.begin(), r.trace.end(), "open " + cp932ToUtf8(value, true)), r.trace.end())
            << item.substr(0, 60);
        EXPECT_NE(std::find(r.trace.begin(), r.trace.end(), "palette 0 " + std::to_string(paletteCode(colours[0], 0))),
                  r.trace.end());
    }
}

TEST(HugeItems, ALongValueStillMakesACommandLineTheInterpreterTakes) {
    // A value is cut to 40 bytes however long its item, so the switch's
    // command line stays within the 124 bytes, as it does with the whole item.
    TempDir drive;
    test::writeZorvik(drive.path());
    const std::string ini =
        "; title\r\nvexa = " + std::string(1 << 20, 'L') + "\r\nwin = " + std::string(1 << 20, 'P') + "\r\n";
    test::writeFile(drive / "ZORVIK" / "vexa.ini", ini);
    // The failed copy waits for a key, then the farewell screen for another.
    RunResult r = test::runHeadless(drive.path(), "key 1\npoll\nkey x\npoll\nkey x\npoll\n", {"A:\\ZORVIK"});
    const auto items = wholeItems(ini, 16);
    const std::string command =
        "copy " + findSetting(items, "win", "WIN") + " " + findSetting(items, "vexa", "VEXA") + " > nul";
    EXPECT_EQ(command.size(), 92u);
    EXPECT_NE(std::find(r.trace.begin(), r.trace.end(), "command " + command + " -> 1"), r.trace.end());
    EXPECT_EQ(r.status, 1);
}

TEST(HugeItems, AHugeLiveFileUnderAMemoryLimitEndsAsWithTheWholeItem) {
    if (kAddressSanitizer) GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
    // 64 MiB without a line end, in a process of 128 MiB of address space:
    // read whole, the item alone would not fit.
    TempDir drive;
    test::writeZorvik(drive.path());
    const std::string entry = pattern(64 << 20);
    test::writeFile(drive / "AUTOEXEC.BAT", entry);
    test::writeFile(drive / "script.txt", "key 3\npoll\ntext v.txt\nkey esc\npoll\nkey 0\npoll\nkey x\npoll\n");
    RunResult r = test::runBinary({"--headless", "--input", "script.txt", "A:\\ZORVIK"}, drive.path(), 128u << 20);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto rows = test::readLines(drive / "v.txt");
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_EQ(std::vector<std::string>(rows.begin() + 3, rows.begin() + 8), viewerRows({entry.substr(0, 400)}, 5));
}

// A front end that finds the memory short at the program's first poll.
class ShortOfMemory : public FrontEnd {
public:
    void poll(InputPort&, const ScreenView&) override { throw std::bad_alloc(); }
    void pass(InputPort&, const ScreenView&) override {}
    void bell() override {}
};

TEST(MemoryShortage, IsError7WithItsReport) {
    TempDir drive;
    test::writeZorvik(drive.path());
    DriveTable drives;
    drives.mount('A', test::folderDrive(drive.path()));
    std::ostringstream trace, out, err;
    MachineConfig config;
    config.typedTail = "A:\\ZORVIK";
    config.trace = &trace;
    config.out = &out;
    config.err = &err;
    ShortOfMemory frontEnd;
    Machine machine(config, std::move(drives), blankGenerator(), frontEnd);
    EXPECT_EQ(runToEnd(machine, err), 7);
    EXPECT_NE(err.str().find("メモリが足りません(ERR=7)\nmodule=VEXA0121 at address "), std::string::npos) << err.str();
    EXPECT_NE(trace.str().find("\nerror 7\n"), std::string::npos);
}

// A script of one line of `size` bytes, made as it is read.
class HugeLine : public std::streambuf {
public:
    HugeLine(std::string head, std::size_t size, std::string after)
        : head_(std::move(head)), left_(size - head_.size()), after_(std::move(after)), chunk_(64 * 1024, 'y') {
        setg(head_.data(), head_.data(), head_.data() + head_.size());
    }

protected:
    int_type underflow() override {
        if (left_ > 0) {
            const std::size_t n = std::min(left_, chunk_.size());
            left_ -= n;
            setg(chunk_.data(), chunk_.data(), chunk_.data() + n);
        } else if (!after_.empty()) {
            tail_ = std::move(after_);
            after_.clear();
            setg(tail_.data(), tail_.data(), tail_.data() + tail_.size());
        } else {
            return traits_type::eof();
        }
        return traits_type::to_int_type(*gptr());
    }

private:
    std::string head_;
    std::size_t left_;
    std::string after_, tail_;
    std::string chunk_;
};

TEST(HugeScriptLines, AGigabyteCommentIsPassedOverAndAGigabyteWordRefusedShortly) {
    {
        HugeLine line("poll 2 # ", std::size_t{1} << 30, "\nquit\n");
        std::istream in(&line);
        std::string error;
        const auto steps = parseInputScript(in, error);
        EXPECT_EQ(error, "");
        ASSERT_EQ(steps.size(), 2u);
        EXPECT_EQ(steps[0].count, 2);
        EXPECT_EQ(steps[1].line, 2);
    }
    {
        HugeLine line("poll\nshot ", std::size_t{1} << 30, "\nquit\n");
        std::istream in(&line);
        std::string error;
        EXPECT_TRUE(parseInputScript(in, error).empty());
        EXPECT_EQ(error, "input script line 2: longer than 65536 bytes: shot " + std::string(75, 'y') + "...");
    }
}

TEST(HugeScriptLines, UnderAMemoryLimitNeitherCostNorEchoTheLine) {
    if (kAddressSanitizer) GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
    TempDir drive;
    test::writeZorvik(drive.path());
    test::writeFile(drive / "comment.txt", "poll # " + std::string(64 << 20, 'c') + "\nkey 0\npoll\nkey x\npoll\n");
    test::writeFile(drive / "word.txt", "poll\nkey " + std::string(64 << 20, 'w') + "\n");
    RunResult comment =
        test::runBinary({"--headless", "--input", "comment.txt", "A:\\ZORVIK"}, drive.path(), 128u << 20);
    EXPECT_EQ(comment.status, 0) << comment.err;
    RunResult word = test::runBinary({"--headless", "--input", "word.txt", "A:\\ZORVIK"}, drive.path(), 128u << 20);
    EXPECT_EQ(word.status, 2);
    EXPECT_EQ(word.err, "vexa: input script line 2: longer than 65536 bytes: key " + std::string(76, 'w') + "...\n");
}

}  // namespace
}  // namespace vexa
