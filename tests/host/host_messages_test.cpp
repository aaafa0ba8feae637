// What the host says when it is given something it cannot use: one line on
// standard error and status 2 for bad options and scripts, with nothing run;
// one line and the run's own status for a trace or dump that cannot be
// written.
#include <gtest/gtest.h>

#include "machine/dos/image/volume_format.h"
#include "test_support.h"

namespace vexa {
namespace {

using test::RunResult;
using test::TempDir;
namespace fs = std::filesystem;

// One refused start, as data. A row gives either args or a script: the loop below replaces args
// with a fixed command line when script is set, so script rows leave args empty. The files member
// comes last and has a default, so rows that need no image or archive can leave it out.
struct BadSetup {
    const char* what;
    std::vector<std::string> args;  // {} stands for the scratch directory in a word
    std::string script;             // written as script.txt when not empty
    std::string message;            // {} likewise
    // Files written beside it first, by name: an image, an archive.
    std::vector<std::pair<std::string, std::string>> files = {};
};

// Puts dir in place of every {} in text, which is taken by value so that the table row stays as it
// is. With dir /tmp/w, "A={}/ZORVIK@2" becomes "A=/tmp/w/ZORVIK@2".
std::string filled(std::string text, const std::string& dir) {
    // Each search starts again at the front, so dir must not itself hold {}: the loop would then
    // never end.
    for (std::size_t at; (at = text.find("{}")) != std::string::npos;) text.replace(at, 2, dir);
    return text;
}

TEST(BadSetups, AreOneLineStatus2AndRunNothing) {
    // 204 bytes in all. Its message shows "key " and 76 of the k's, which is 80 bytes, and then
    // "...". The row with the 70000-byte name keeps the same limit: "shot " and 75 of the s's.
    const std::string longLine = "key " + std::string(200, 'k');
    // Several rows hang on small differences. A and a are the same drive letter. The long run of
    // nines is past the signed 64-bit range and must still be quoted whole. --drvie and --langauge
    // have two letters swapped and --dryrn lacks two characters, so each gets a suggestion, while
    // --frobnicate gets none. The value after = is left out of the message, as --langauge=en
    // shows.
    const BadSetup cases[] = {
        {"an input script that is a directory",
         {"--headless", "--input", "{}", "A:\\ZORVIK"},
         "",
         "vexa: cannot read the input script {}: it is a directory"},
        {"a missing input script",
         {"--headless", "--input", "{}/none.txt", "A:\\ZORVIK"},
         "",
         "vexa: cannot read the input script {}/none.txt: No such file or directory"},
        {"a negative pass time",
         {"--headless", "--pass-us", "-1"},
         "",
         "vexa: --pass-us wants a whole number of microseconds from 0 to 1000000, not '-1'"},
        {"a pass time past any int",
         {"--headless", "--pass-us", "99999999999999999999"},
         "",
         "vexa: --pass-us wants a whole number of microseconds from 0 to 1000000, not '99999999999999999999'"},
        {"a pass time that is no number",
         {"--headless", "--pass-us", "1.5"},
         "",
         "vexa: --pass-us wants a whole number of microseconds from 0 to 1000000, not '1.5'"},
        {"a trace in a missing folder",
         {"--headless", "--input", "/dev/null", "--trace", "{}/missing/t.txt", "A:\\ZORVIK"},
         "",
         "vexa: cannot create the trace {}/missing/t.txt: No such file or directory"},
        {"a trace that is a directory",
         {"--headless", "--input", "/dev/null", "--trace", "{}", "A:\\ZORVIK"},
         "",
         "vexa: cannot create the trace {}: Is a directory"},
        {"an unknown command", {}, "poll\njump\n", "vexa: input script line 2: unknown command: jump"},
        {"one drive letter twice",
         {"--headless", "--input", "/dev/null", "--drive", "A={}", "--drive", "a={}/ZORVIK", "A:\\ZORVIK"},
         "",
         "vexa: drive A: is given twice (--drive A={} and --drive a={}/ZORVIK)"},
        {"an input script in a window run",
         {"--input", "{}/script.txt", "A:\\ZORVIK"},
         "",
         "vexa: --input is read only in a headless run: add --headless"},
        {"an input script beside --switch",
         {"--switch", "dos", "--headless", "--input", "{}/script.txt", "A:\\ZORVIK"},
         "",
         "vexa: --switch takes the keys itself: leave out --input"},
        {"a scale in a headless run",
         {"--headless", "--scale", "3", "A:\\ZORVIK"},
         "",
         "vexa: --scale is for a window, and this run is headless"},
        {"full screen in a headless run",
         {"--headless", "--fullscreen", "A:\\ZORVIK"},
         "",
         "vexa: --fullscreen is for a window, and this run is headless"},
        {"no bell beside --switch",
         {"--switch", "windows", "--mute", "A:\\ZORVIK"},
         "",
         "vexa: --mute is for a window, and this run is headless (--switch makes it so)"},
        {"a switch to nowhere",
         {"--switch", "os2", "A:\\ZORVIK"},
         "",
         "vexa: --switch wants windows or dos, not 'os2'"},
        {"a dry run that would keep backups",
         {"--switch", "dos", "--dry-run", "--backup", "{}/old", "A:\\ZORVIK"},
         "",
         "vexa: --dry-run replaces no file, so --backup would keep nothing: give one of them"},
        {"a partition of a folder",
         {"--headless", "--input", "/dev/null", "--drive", "A={}/ZORVIK@2", "A:\\ZORVIK"},
         "",
         "vexa: --drive A: {}/ZORVIK@2: @N picks a partition of an image file, and {}/ZORVIK is a folder"},
        {"a partition that is no number",
         {"--headless", "--input", "/dev/null", "--drive", "A={}/ZORVIK/vexa.ini@x", "A:\\ZORVIK"},
         "",
         "vexa: --drive A: {}/ZORVIK/vexa.ini@x: @x is no partition number (1, 2, ...)"},
        {"a drive that is not there",
         {"--headless", "--input", "/dev/null", "--drive", "A={}/none", "A:\\ZORVIK"},
         "",
         "vexa: --drive A: {}/none: there is no such folder or image file"},
        {"no drive A: for the default current drive",
         {"--headless", "--input", "/dev/null", "--drive", "B={}", "B:\\ZORVIK"},
         "",
         "vexa: no drive A: is given, and A: is the current drive unless --current-drive names another"},
        {"a current drive that is not given",
         {"--headless", "--input", "/dev/null", "--drive", "B={}", "--current-drive", "c", "B:\\ZORVIK"},
         "",
         "vexa: --current-drive C: no drive C: is given"},
        {"a backup folder that cannot be made",
         {"--switch", "dos", "--drive", "A={}", "--backup", "{}/ZORVIK/vexa.ini/old", "A:\\ZORVIK"},
         "",
         "vexa: --backup: cannot make or open the folder {}/ZORVIK/vexa.ini/old (Not a directory)"},
        {"control bytes escaped, a CR LF line end dropped",
         {},
         "\tmove 1\x01 2\x7f\r\n",
         "vexa: input script line 1: expected move X Y: \\x09move 1\\x01 2\\x7F"},
        {"UTF-8 kept, a broken sequence escaped",
         {},
         "text a b \xc3\xa9 \xe3\x81\n",
         "vexa: input script line 1: expected text FILE: text a b \xc3\xa9 \\xE3\\x81"},
        {"a long line shown by its first 80 bytes",
         {},
         longLine + "\n",
         "vexa: input script line 1: expected key K: " + longLine.substr(0, 80) + "..."},
        {"a line too long for any command",
         {},
         "poll 1 # fine\nshot " + std::string(70000, 's') + " # late\n",
         "vexa: input script line 2: longer than 65536 bytes: shot " + std::string(75, 's') + "..."},
        // What the user most likely meant.
        {"a one-line run without its data folder",
         {"--switch", "windows", "--drive", "A={}"},
         "",
         "vexa: --switch needs the data folder after the options: the folder that holds vexa.ini and vexa.PAL, as "
         "'A:\\ZORVIK' (vexa image ls {} lists its folders)"},
        {"a one-line run without a drive or its data folder",
         {"--switch", "dos"},
         "",
         "vexa: --switch needs the data folder after the options: the folder that holds vexa.ini and vexa.PAL, as "
         "'A:\\ZORVIK' (vexa image info IMAGE lists those of an image)"},
        {"a one-line run on an image without its data folder",
         {"--switch", "dos", "--drive", "A={}/game.fdi@1"},
         "",
         "vexa: --switch needs the data folder after the options: the folder that holds vexa.ini and vexa.PAL, as "
         "'A:\\ZORVIK' (vexa image info {}/game.fdi lists those of an image)",
         {{"game.fdi", image::newFloppyImage()}}},
        {"a headless run without a script",
         {"--headless", "--trace", "trace.txt", "A:\\ZORVIK"},
         "",
         "vexa: a headless run takes its keys from --input FILE; for a one-line run, give --switch windows or dos"},
        {"an option one letter off",
         {"--drvie", "A={}", "A:\\ZORVIK"},
         "",
         "vexa: there is no option --drvie: did you mean --drive? (try --help)"},
        {"an option two letters off",
         {"--switch", "dos", "--dryrn", "A:\\ZORVIK"},
         "",
         "vexa: there is no option --dryrn: did you mean --dry-run? (try --help)"},
        {"an option with its value, one letter off",
         {"--langauge=en", "A:\\ZORVIK"},
         "",
         "vexa: there is no option --langauge: did you mean --language? (try --help)"},
        {"an option far from any",
         {"--frobnicate", "A:\\ZORVIK"},
         "",
         "vexa: there is no option --frobnicate (try --help)"},
        {"a drive without its letter",
         {"--switch", "dos", "--drive", "{}/game.fdi", "A:\\ZORVIK"},
         "",
         "vexa: --drive wants L=DIR or L=IMAGE[@N], with L a letter from A to Z, not '{}/game.fdi' (as --drive "
         "A={}/game.fdi)"},
        {"a disk image in the tail, --drive forgotten",
         {"--switch", "windows", "{}/game.fdi", "A:\\GAMECFG"},
         "",
         "vexa: {}/game.fdi is a disk image: give it as --drive A={}/game.fdi",
         {{"game.fdi", image::newFloppyImage()}}},
        {"a ZIP archive as an image",
         {"--switch", "dos", "--drive", "A={}/game.zip", "A:\\ZORVIK"},
         "",
         "vexa: --drive A: {}/game.zip: a ZIP archive, not a disk image: unpack it first and give the image inside",
         {{"game.zip", std::string("PK\x03\x04\x14\0\0\0", 8) + std::string(2000, 'z')}}},
        {"an LZH archive as an image",
         {"--switch", "dos", "--drive", "A={}/game.lzh", "A:\\ZORVIK"},
         "",
         "vexa: --drive A: {}/game.lzh: an LZH archive, not a disk image: unpack it first and give the image inside",
         {{"game.lzh", "\x2a\x51-lh5-" + std::string(2000, 'z')}}},
        {"a 7z archive as an image",
         {"--switch", "dos", "--drive", "A={}/game.7z", "A:\\ZORVIK"},
         "",
         "vexa: --drive A: {}/game.7z: a 7z archive, not a disk image: unpack it first and give the image inside",
         {{"game.7z", "7z\xBC\xAF\x27\x1C" + std::string(2000, 'z')}}},
        {"a RAR archive as an image",
         {"--switch", "dos", "--drive", "A={}/game.rar", "A:\\ZORVIK"},
         "",
         "vexa: --drive A: {}/game.rar: a RAR archive, not a disk image: unpack it first and give the image inside",
         {{"game.rar", std::string("Rar!\x1A\x07\x01\0", 8) + std::string(2000, 'z')}}},
    };
    for (const BadSetup& c : cases) {
        // A new folder for each row keeps a script, image or trace of one row from being found by
        // the next.
        TempDir work;
        // With the game data in place, a refusal comes from the bad word in the row and not from
        // an empty folder. Some rows also lean on it: ZORVIK is the folder that @2 cannot pick a
        // partition of, and ZORVIK/vexa.ini is the file under which no backup folder can be made.
        test::writeZorvik(work.path());
        // The archives are a signature followed by 2000 filler bytes. The ZIP and RAR signatures
        // contain NUL bytes, so those strings are built with an explicit length of 8; without it
        // they would be cut at the first NUL.
        for (const auto& [name, bytes] : c.files) test::writeFile(work / name, bytes);
        std::vector<std::string> args = c.args;
        // Some rows name {}/script.txt in args but leave script empty, so that file does not
        // exist. Their messages must still be about the combination of options and not about a
        // missing file.
        if (!c.script.empty()) {
            // The escapes in the rows are real bytes here. In the UTF-8 row \xc3\xa9 is a whole
            // character and comes back unchanged, while \xe3\x81 is the start of a three-byte
            // character and comes back escaped byte by byte.
            test::writeFile(work / "script.txt", c.script);
            // --trace is given for the sake of the last check in this loop: a script error has to
            // be found before the trace file is created.
            args = {"--headless", "--trace", "trace.txt", "--input", "script.txt", "A:\\ZORVIK"};
        }
        for (std::string& a : args) a = filled(a, work.path().string());
        RunResult r = test::runBinary(args, work.path());
        EXPECT_EQ(r.status, 2) << c.what;
        // Comparing the whole text, not a part of it, also proves that nothing else is said. The
        // message is filled with the same folder as the arguments, so paths must come back as they
        // were given.
        EXPECT_EQ(r.err, filled(c.message, work.path().string()) + "\n") << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        // This counts in the rows that ask for trace.txt, which are the script rows and the
        // headless run without a script: the refusal came before the trace was opened. The other
        // rows name no such file.
        EXPECT_FALSE(fs::exists(work / "trace.txt")) << c.what;
    }
}

TEST(UnwritableOutputs, AreSaidInOneLineAndTheRunGoesOn) {
    TempDir work;
    test::writeZorvik(work.path());
    // To the farewell screen and out: status 0, whatever cannot be written.
    test::writeFile(work / "script.txt", "shot missing/s.png\nkey 0\npoll\ntext missing/t.txt\nkey x\npoll\n");
    // On Linux /dev/full can be opened, but writes to it fail with "No space left on device", so
    // the trace breaks after a good start. Where there is no such device this part is skipped.
    if (fs::exists("/dev/full")) {
        RunResult r =
            test::runBinary({"--headless", "--trace", "/dev/full", "--input", "script.txt", "A:\\ZORVIK"}, work.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err,
                  "vexa: the trace /dev/full cannot be written in full (No space left on device); the run goes on "
                  "without it\n"
                  "vexa: input script line 1: cannot write missing/s.png: No such file or directory\n"
                  "vexa: input script line 4: cannot write missing/t.txt: No such file or directory\n");
    }
    RunResult r = test::runBinary({"--headless", "--dump-at-end", "missing/end", "--input", "script.txt", "A:\\ZORVIK"},
                                  work.path());
    EXPECT_EQ(r.status, 0);
    // Two lines come from the script's shot and text, as in the run above, and one from the dump:
    // 2 + 1 = 3. The dump consists of three files but complains once, about end.png.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 3) << r.err;
    EXPECT_NE(r.err.find("vexa: cannot write missing/end.png: No such file or directory\n"), std::string::npos);
    // A dump at the end of a run that ended otherwise keeps that run's status.
    test::writeFile(work / "wrong.txt", "poll\n");
    RunResult wrong = test::runBinary(
        {"--headless", "--dump-at-end", "missing/end", "--input", "wrong.txt", "A:\\NOWHERE"}, work.path());
    // 53 belongs to the data folder that does not exist; 0 or 2 here would mean that the failed
    // dump had replaced the run's status.
    EXPECT_EQ(wrong.status, 53);
}

}  // namespace
}  // namespace vexa
