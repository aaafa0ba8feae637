// Host names that are not ASCII, as UTF-8 on the command line, reach the
// files they name: an image, an input script, a trace, the dumps, a backup
// folder, and the image tool's host files, all in a folder of such a name.
#include <gtest/gtest.h>

#include "test_support.h"

namespace vexa {
namespace {

using test::RunResult;
using test::TempDir;
namespace fs = std::filesystem;

// The path that UTF-8 text names, as the program reads its words.
fs::path utf8(const fs::path& folder, const std::string& name) {
    return folder / std::u8string(name.begin(), name.end());
}

// The image tool run as the binary: `vexa image WORDS...`.
constexpr auto& tool = test::runImageTool;

TEST(HostNames, ImageScriptTraceDumpsAndBackupsTakeNamesThatAreNotAscii) {
    TempDir top;
    const fs::path work = utf8(top.path(), "作業フォルダ");
    test::writeZorvik(work / "data");
    ASSERT_EQ(tool({"new", "fdi", "ゲーム.fdi"}, work).status, 0);
    ASSERT_EQ(tool({"mkdir", "ゲーム.fdi", "ZORVIK"}, work).status, 0);
    test::writeFile(utf8(work, "パレット.pal"), test::readFile(work / "data" / "ZORVIK" / "vexa.PAL"));
    test::writeFile(utf8(work, "設定.ini"), test::readFile(work / "data" / "ZORVIK" / "vexa.ini"));
    ASSERT_EQ(tool({"put", "パレット.pal", "ゲーム.fdi", "ZORVIK\\vexa.PAL"}, work).err, "");
    ASSERT_EQ(tool({"put", "設定.ini", "ゲーム.fdi", "ZORVIK\\vexa.ini"}, work).err, "");
    ASSERT_EQ(tool({"put", "設定.ini", "ゲーム.fdi", "AUTOEXEC.BAT"}, work).err, "");
    ASSERT_EQ(tool({"mkdir", "ゲーム.fdi", "SETUP"}, work).err, "");
    ASSERT_EQ(tool({"put", "パレット.pal", "ゲーム.fdi", "SETUP\\AUTOEXEC.WIN"}, work).err, "");

    test::writeFile(utf8(work, "入力.txt"), "poll\ntext 途中.txt\nshot 途中.png\nkey 1\npoll\nkey x\npoll\n");
    const RunResult run = test::runBinary({"--headless", "--drive", "A=ゲーム.fdi", "--input", "入力.txt", "--trace",
                                           "記録.txt", "--dump-at-end", "終わり", "--backup", "控え", "A:\\ZORVIK"},
                                          work);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> trace = test::readLines(utf8(work, "記録.txt"));
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), "exit 0");
    for (const char* dump : {"途中.txt", "途中.png", "終わり.png", "終わり-plane.png", "終わり.txt"})
        EXPECT_TRUE(fs::is_regular_file(utf8(work, dump))) << dump;
    EXPECT_EQ(test::readLines(utf8(work, "途中.txt")).size(), 25u);
    // The old AUTOEXEC.BAT, kept before the Windows switch replaced it.
    ASSERT_TRUE(fs::is_directory(utf8(work, "控え")));
    ASSERT_EQ(std::distance(fs::directory_iterator(utf8(work, "控え")), fs::directory_iterator()), 1);
    EXPECT_EQ(test::readFile(fs::directory_iterator(utf8(work, "控え"))->path()),
              test::readFile(utf8(work, "設定.ini")));

    // Out again under names of the same kind, and the tool's own words for them.
    ASSERT_EQ(tool({"get", "ゲーム.fdi", "ZORVIK\\vexa.ini", "取り出し.ini"}, work).err, "");
    EXPECT_EQ(test::readFile(utf8(work, "取り出し.ini")), test::readFile(utf8(work, "設定.ini")));
    const RunResult info = tool({"info", "ゲーム.fdi"}, work);
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("A:\\ZORVIK"), std::string::npos) << info.out;
    const RunResult missing = tool({"info", "ない.fdi"}, work);
    EXPECT_NE(missing.err.find("ない.fdi"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace vexa
