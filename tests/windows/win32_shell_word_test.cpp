// The words of a command line that vexa gives back (the way back after
// --backup) as cmd.exe and PowerShell take them: cmd.exe takes no single
// quotes.
#include <gtest/gtest.h>

#include "machine/host_os.h"

namespace vexa {
namespace {

TEST(Win32ShellWord, QuotesInDoubleQuotesWhatIsNotPlain) {
    EXPECT_EQ(shellWord("A:\\AUTOEXEC.BAT"), "A:\\AUTOEXEC.BAT");
    EXPECT_EQ(shellWord("C:\\Users\\me\\disk.hdi"), "C:\\Users\\me\\disk.hdi");
    EXPECT_EQ(shellWord("C:\\My Disks\\it's.hdi"), "\"C:\\My Disks\\it's.hdi\"");
    EXPECT_EQ(shellWord("C:\\\xe6\x8e\xa7\xe3\x81\x88\\a&b.hdi"), "\"C:\\\xe6\x8e\xa7\xe3\x81\x88\\a&b.hdi\"");
    EXPECT_EQ(shellWord(""), "\"\"");
}

}  // namespace
}  // namespace vexa
