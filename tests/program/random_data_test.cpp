// Whole runs over random data files: whatever the palette file, the settings
// file and the live file hold, and whatever the user does, a run ends with
// one of the program's own exit statuses, and nothing outside its drive
// changes. Under the sanitize preset an overrun of either line table stops
// the run (bounds-checked containers), so the long live files and the
// scrolling here also show that both tables hold.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "test_support.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;
using Random = std::mt19937;

// Gives 0 to n - 1. n must be at least 1, since n - 1 would wrap round to the largest size_t for
// 0.
std::size_t below(Random& r, std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(r); }
template <typename T>
const T& pick(Random& r, const std::vector<T>& from) {
    // The result refers into the caller's vector, so it must be used before that vector goes away;
    // an empty vector is not allowed.
    return from[below(r, from.size())];
}

// What data files are made of: the pieces the reader and the lookup treat
// specially, names of the drive, and now and then any byte at all.
std::string randomText(Random& r, std::size_t pieces) {
    // The line end stands in the list twice to double its chance. The NUL needs the counted
    // constructor, because a literal "\0" would turn into an empty string.
    static const std::vector<std::string> kPieces{"vexa",
                                                  "win",
                                                  "dos",
                                                  "VEXA",
                                                  "WIN",
                                                  "DOS",
                                                  " = ",
                                                  "=",
                                                  " ",
                                                  "   ",
                                                  "\t",
                                                  ",",
                                                  "\"",
                                                  "\r\n",
                                                  "\r\n",
                                                  "\r",
                                                  "\n",
                                                  "\x1a",
                                                  std::string(1, '\0'),
                                                  "\x81\x40",
                                                  "\x8a\xc2",
                                                  "\x83",
                                                  "A:\\",
                                                  "AUTOEXEC.BAT",
                                                  "SETUP\\AUTOEXEC.WIN",
                                                  "..\\",
                                                  "*",
                                                  "|",
                                                  ">",
                                                  "0",
                                                  "15",
                                                  "07",
                                                  "-3",
                                                  ".5",
                                                  std::string(90, 'X')};
    std::string text;
    for (std::size_t i = 0; i < pieces; ++i) {
        // One piece in eight is a raw byte from 0 to 255, which may also split or complete a
        // two-byte character.
        if (below(r, 8) == 0) text += static_cast<char>(below(r, 256));
        else text += pick(r, kPieces);
    }
    return text;
}

std::string randomPalette(Random& r) {
    // One file in six has no palette shape at all; with 0 pieces drawn it is empty.
    if (below(r, 6) == 0) return randomText(r, below(r, 80));
    std::string file;
    const std::size_t items = below(r, 6) == 0 ? below(r, 16) : 16;  // too few items: error 62
    const bool bright = below(r, 6) == 0;                            // a level past 15: error 5
    for (std::size_t n = 0; n < items; ++n) {
        file += std::to_string(n);
        for (int c = 0; c < 3; ++c) {
            const std::size_t level = bright ? below(r, 100) : below(r, 16);
            // Levels are padded to two digits, so item 3 with levels 7, 12 and 0 reads "3 07 12
            // 00".
            file += (level < 10 ? " 0" : " ") + std::to_string(level);
        }
        // About one item in twenty ends in a comma instead of a line end.
        file += below(r, 20) == 0 ? "," : "\r\n";
    }
    return file;
}

std::string randomSettings(Random& r) {
    if (below(r, 3) == 0) return randomText(r, below(r, 120));
    // Besides usable paths the list has wildcards, a pipe, a redirection, another drive letter and
    // an empty value. "..\outside\AUTOEXEC.BAT" aims at the file the test places beside the drive
    // folder.
    static const std::vector<std::string> kValues{"A:\\AUTOEXEC.BAT",
                                                  "A:\\SETUP\\AUTOEXEC.WIN",
                                                  "A:\\SETUP\\AUTOEXEC.DOS",
                                                  "A:\\SETUP",
                                                  "A:\\NONE.BAT",
                                                  "..\\outside\\AUTOEXEC.BAT",
                                                  "A:\\..\\..\\AUTOEXEC.BAT",
                                                  "A:\\SETUP\\*.*",
                                                  "A:\\X|A:\\Y",
                                                  "A:\\X>A:\\Y",
                                                  "B:\\AUTOEXEC.BAT",
                                                  "A:\\ZORVIK\\vexa.ini",
                                                  "A:\\\x8a\xc2\x8b\xab.BAT",
                                                  "A:\\TAB\tBAT",
                                                  "",
                                                  "/Y",
                                                  std::string(45, 'L')};
    std::string file = "; settings\r\n";
    const std::size_t lines = 1 + below(r, 20);
    for (std::size_t n = 0; n < lines; ++n) {
        // One line in four is loose text. The others pair a name with a value, and as names are
        // drawn anew per line, a name can be missing or come up several times. The temporary
        // vector of names lives until the end of the statement, long enough for the joined string
        // to be built.
        if (below(r, 4) == 0) file += randomText(r, below(r, 6));
        else file += pick(r, std::vector<std::string>{"vexa", "win", "dos", "DOS"}) + " = " + pick(r, kValues);
        file += "\r\n";
    }
    return file;
}

std::string randomLiveFile(Random& r) {
    std::string file;
    const std::size_t lines = below(r, 300);  // well past the viewer's 101 entries
    // A line takes 0 to 11 pieces, and these can hold line ends and commas themselves, so the file
    // may have more entries than the count drawn above.
    for (std::size_t n = 0; n < lines; ++n) file += randomText(r, below(r, 12)) + "\r\n";
    return file;
}

std::string randomScript(Random& r) {
    // "down" and "up" are drawn separately from the clicks, so the button can stay held over many
    // polls or be released without a press.
    static const std::vector<std::string> kLines{"key 0",         "key 1",
                                                 "key 2",         "key 3",
                                                 "key a",         "key A",
                                                 "key 8",         "key esc",
                                                 "key x",         "poll",
                                                 "poll 3",        "click 200 98",
                                                 "click 200 128", "click 200 158",
                                                 "click 300 200", "click 168 60",
                                                 "click 630 50",  "click 630 375",
                                                 "click 18 10",   "click 200 200",
                                                 "down",          "up"};
    std::string script;
    const std::size_t lines = below(r, 60);
    for (std::size_t n = 0; n < lines; ++n) {
        // Runs of scrolling reach the end of a long live file.
        if (below(r, 10) == 0) {
            // Up to 119 scroll steps in one go, each followed by a poll so that the key can be
            // taken before the next one.
            for (std::size_t k = below(r, 120); k > 0; --k) script += "key 2\npoll\n";
        }
        script += pick(r, kLines) + "\n";
    }
    // Three scripts in four have no closing "quit", so runs also meet the plain end of their
    // input.
    if (below(r, 4) == 0) script += "quit\n";
    return script;
}

TEST(RandomData, EveryRunEndsWithAStatusOfTheProgram) {
    // Bad data may end a run, but with a known status: 62 for a palette with too few items, 5 for
    // a level past 15, 53 for a missing live file, 1 for a failed copy.
    const std::set<int> statuses{0, 1, 2, 3, 5, 7, 53, 62, 68};
    // The fixed seed repeats the same draws with the same standard library. All runs share this
    // one generator, so adding or removing a draw changes the data of everything after it.
    Random r(19870423);
    test::TempDir top;
    const fs::path outside = top / "outside";
    test::writeFile(outside / "AUTOEXEC.BAT", "the neighbour's own");
    // Taken before the first run, as the comparison at the end needs the untouched state.
    const auto outsideBefore = test::snapshot(outside);
    std::map<int, int> seen;
    for (int run = 0; run < 240; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const fs::path drive = top / ("drive" + std::to_string(run));
        // One run in twelve goes without the palette file, and likewise without the settings file.
        // The test comes first, so a skipped file uses up no further draws.
        if (below(r, 12) != 0) test::writeFile(drive / "ZORVIK" / "vexa.PAL", randomPalette(r));
        if (below(r, 12) != 0) test::writeFile(drive / "ZORVIK" / "vexa.ini", randomSettings(r));
        test::writeFile(drive / "AUTOEXEC.BAT", randomLiveFile(r));
        // SETUP gets no AUTOEXEC.DOS, so a setting that names it as the source points at a file
        // that is not there.
        test::writeFile(drive / "SETUP" / "AUTOEXEC.WIN", randomLiveFile(r));
        const std::string script = randomScript(r);

        test::RunResult result;
        // Runs 0, 8, 16 and so on, 30 of the 240, start the real binary; the rest stay inside the
        // test process.
        if (run % 8 == 0) {
            // Now and then as a process of its own, where a signal would show.
            test::writeFile(top / "input.txt", script);
            result = test::runBinary({"--headless", "--drive", "A=" + drive.string(), "--input",
                                      (top / "input.txt").string(), "--", "A:\\ZORVIK"},
                                     top.path());
        } else {
            result = test::runHeadless(drive, script, {"A:\\ZORVIK"});
        }
        EXPECT_TRUE(statuses.count(result.status)) << "status " << result.status << ": " << result.err;
        // An internal fault fails the test even when the status is one of the expected ones.
        EXPECT_EQ(result.err.find("internal fault"), std::string::npos) << result.err;
        ++seen[result.status];
        // Removed after each run, so the temporary folder never holds more than one drive. The
        // checks above are EXPECTs, so a failed run still gets here.
        fs::remove_all(drive);
    }
    // Compared once after all the runs: a difference shows that some run wrote outside its drive,
    // but not which one.
    EXPECT_EQ(test::snapshot(outside), outsideBefore);
    // A generator that only ever made one kind of run would prove little.
    EXPECT_GE(seen.size(), 4u);
    for (const auto& [status, count] : seen) std::cout << "status " << status << ": " << count << " runs\n";
}

}  // namespace
}  // namespace vexa
