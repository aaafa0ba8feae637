// What a headless run of the real binary loads: its character generator and
// code page 932 are tables inside it, so no font library, no inflater and no
// iconv converter module is ever mapped, not even one opened late.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "test_support.h"

namespace vexa {
namespace {

TEST(HeadlessRun, MapsNoFontLibraryNorConverter) {
    test::TempDir scratch;
    const auto drive = scratch / "disk";
    std::filesystem::create_directories(drive);
    test::writeZorvik(drive);
    test::writeFile(drive / "AUTOEXEC.BAT", "PATH A:\\DOS\r\n");
    // To the viewer and back, traced and dumped: every text conversion a
    // start makes, both ways (the tail in, the trace and the text dump out).
    test::writeFile(scratch / "tour.txt", "key 3\npoll\nkey esc\npoll\n");
    const std::string command = "cd '" + scratch.path().string() + "' && LD_DEBUG=files LD_DEBUG_OUTPUT=loader '" +
                                VEXA_BINARY + "' --headless --drive A=disk --input tour.txt --trace trace " +
                                "--dump-at-end end 'A:\\ZORVIK' >out 2>err";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << command;
    ASSERT_EQ(WEXITSTATUS(status), 3) << test::readFile(scratch / "err");
    ASSERT_FALSE(test::readFile(scratch / "end.txt").empty());

    std::string loaded;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
        if (entry.path().filename().string().starts_with("loader.")) loaded += test::readFile(entry.path());
    ASSERT_NE(loaded.find("calling init"), std::string::npos) << "the loader kept no record";
    for (const char* library : {"libfreetype", "libdeflate", "libbrotli", "libbz2", "gconv", "CP932"})
        EXPECT_EQ(loaded.find(library), std::string::npos) << library << " in\n" << loaded;
}

}  // namespace
}  // namespace vexa
