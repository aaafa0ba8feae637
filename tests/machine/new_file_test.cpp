// A new host file: whole under its name once committed, nothing at all
// before, and never over a file that took the name meanwhile.
#include <gtest/gtest.h>

#include "machine/host_drives.h"
#include "test_support.h"

namespace vexa {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

TEST(NewFile, IsThereOnlyOnceCommittedAndNeverOverAnother) {
    TempDir dir;
    const std::string path = (dir / "out.img").string();
    std::string error;
    {
        auto f = NewFile::create(path, error);
        ASSERT_TRUE(f) << error;
        ASSERT_TRUE(f->write(0, "abcdef", 6) && f->write(3, "XY", 2) && f->flush());
        EXPECT_EQ(f->size(), 6u);
        char back[6];
        EXPECT_TRUE(f->read(0, back, 6) && std::string(back, 6) == "abcXYf");
#ifdef _WIN32
        // Windows has no file without a name: it is written beside its own.
        EXPECT_FALSE(test::fs::exists(dir / "out.img")) << "under its name before its commit";
#else
        EXPECT_TRUE(test::snapshot(dir.path()).empty()) << "visible before its commit";
#endif
    }
    EXPECT_TRUE(test::snapshot(dir.path()).empty()) << "left behind when not committed";

    auto f = NewFile::create(path, error);
    ASSERT_TRUE(f) << error;
    ASSERT_TRUE(f->write(0, "mine", 4));
    writeFile(dir / "out.img", "theirs");  // another program takes the name meanwhile
    EXPECT_FALSE(f->commit());
    EXPECT_EQ(f->failureReason(), "another file took its name meanwhile, and is left as it is");
    f.reset();
    EXPECT_EQ(readFile(dir / "out.img"), "theirs");
    EXPECT_EQ(test::snapshot(dir.path()).size(), 1u);

    EXPECT_FALSE(NewFile::create(path, error));
    EXPECT_EQ(error, "it exists already (vexa makes a new file only, never over one)");
    const std::string fresh = (dir / "fresh.img").string();
    f = NewFile::create(fresh, error);
    ASSERT_TRUE(f && f->write(0, "whole", 5) && f->commit());
    EXPECT_EQ(readFile(fresh), "whole");
}

}  // namespace
}  // namespace vexa
