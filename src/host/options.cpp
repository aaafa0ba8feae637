/*
 * Turns the command line into Options in two stages. The CLI11 parser fills the plain fields
 * itself and leaves the values that need rules of their own in Words; the take functions then
 * check those, store them and give a line of text for what is wrong. parseOptions runs both stages
 * and returns an exit status when the program is to end, 0 after help or version and 2 for a
 * refused command line, or nothing when the run may go on.
 */
#include "host/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>

#include "host/host_path.h"

namespace vexa {

namespace {

// A second a pass: the switch's count would last nearly three hours.
constexpr int kMaxPassMicroseconds = 1000000;

// The words of the options that are read once the parser is done, as given.
struct Words {
    std::vector<std::string> drives;
    // An empty string reads as an option not given, and Options then keeps what it had.
    std::string currentDrive, passUs, language, switchTo;
};

// The parser holds references into `options` and `words` and writes through them while it parses,
// so both must outlive that call.
void declare(CLI::App& app, Options& options, Words& words) {
    app.set_version_flag("--version", std::string("vexa ") + VEXA_VERSION);
    // An option bound to a vector would go on taking the words after it; with
    // allow_extra_args(false) each --drive takes one value, and the tail behind it is left alone.
    app.add_option(
           "--drive", words.drives,
           "DOS drive L is the host directory DIR (L=DIR) or the FAT partition N of a PC-98 disk image (L=IMAGE[@N]); may be repeated")
        ->type_name("L=DIR")
        ->allow_extra_args(false);
    app.add_option("--current-drive", words.currentDrive, "the current drive (default A)")->type_name("L");
    app.add_flag("--headless", options.headless, "no window; input comes from --input");
    app.add_option("--input", options.input, "the input script of a headless run")->type_name("FILE");
    app.add_option("--trace", options.trace, "write the trace to FILE")->type_name("FILE");
    app.add_option("--dump-at-end", options.dumpAtEnd, "write PREFIX.png, PREFIX-plane.png and PREFIX.txt at the end")
        ->type_name("PREFIX");
    app.add_flag("--no-mouse", options.noMouse, "run as if no mouse driver were installed");
    app.add_option("--language", words.language, "the program's texts in Japanese (ja, the default) or English (en)")
        ->type_name("ja|en");
    app.add_option("--pass-us", words.passUs, "microseconds one pass of a counting loop lasts")->type_name("N");
    app.add_option("--scale", options.scale, "window scale (default 2)")->type_name("N")->check(CLI::Range(1, 16));
    app.add_flag("--fullscreen", options.fullscreen, "start in full screen");
    app.add_flag("--mute", options.mute, "no bell in the window");
    app.add_option("--switch", words.switchTo,
                   "a one-line run: headless, as if the user chose that startup environment, then a key")
        ->type_name("windows|dos");
    app.add_flag("--dry-run", options.dryRun,
                 "write no drive: each copy says what it would replace, with a diff, on standard output");
    app.add_option("--backup", options.backup, "keep the old bytes of every file a copy replaces in host folder DIR")
        ->type_name("DIR");
    app.add_option("tail", options.tail, "the text typed after the program's name")->type_name("TAIL");
    app.positionals_at_end(false);
    // Said by name afterwards, with the option most likely meant.
    app.allow_extras(true);
    app.footer("The image tool: vexa image info|check|ls|cat|get|put|mkdir|rm|rmdir|ren|new|convert ...\n"
               "(vexa image --help, vexa image COMMAND --help).\n\n"
               "Examples:\n"
               "  vexa --drive A=$HOME/vexa-demo 'A:\\ZORVIK'\n"
               "  vexa --headless --drive A=disk.hdi --input tour.txt --trace tour.trace 'A:\\ZORVIK'\n"
               "  vexa --switch windows --dry-run --drive A=$HOME/vexa-demo 'A:\\ZORVIK'\n"
               "  vexa image info disk.hdi\n"
               "\nSee vexa(1) for drives and disk images, input scripts and exit statuses.");
}

// Gives the letter in upper case, or 0 for anything but a single letter: "b" gives 'B', "AB" and
// "1" give 0. The casts are needed because isalpha and toupper are undefined for a negative char.
char driveLetter(const std::string& text) {
    if (text.size() != 1 || !std::isalpha(static_cast<unsigned char>(text[0]))) return 0;
    return static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
}

// Each of these takes what the parser leaves to it into `options`, and gives
// the line that says what is wrong (without "vexa: "), or nothing.

std::string takeDrives(const Words& words, Options& options) {
    for (const std::string& d : words.drives) {
        // The first '=' splits, so the place may hold another: "a=/x=y" puts drive A on "/x=y".
        const auto eq = d.find('=');
        const char l = eq == std::string::npos ? 0 : driveLetter(d.substr(0, eq));
        // Without an '=' the letter is 0 and the test ends there, so eq + 1 is reckoned only from
        // a real position. It refuses "A=", which names no place.
        if (!l || eq + 1 >= d.size())
            return "--drive wants L=DIR or L=IMAGE[@N], with L a letter from A to Z, not '" + d + "'" +
                   (eq == std::string::npos ? " (as --drive A=" + d + ")" : "");
        for (const auto& [other, given] : options.drives)
            if (other == l)
                return "drive " + std::string(1, l) + ": is given twice (--drive " + l + "=" + given + " and --drive " +
                       d + ")";
        // The order given is kept; takeKindOfRun takes its hint from the first drive.
        options.drives.emplace_back(l, d.substr(eq + 1));
    }
    return {};
}

// A one-line run, a script or a window, and what each may not be given.
std::string takeKindOfRun(const CLI::App& app, const Words& words, Options& options) {
    if (!words.switchTo.empty()) {
        if (words.switchTo != "windows" && words.switchTo != "dos")
            return "--switch wants windows or dos, not '" + words.switchTo + "'";
        // 1 for windows and 2 for dos: the tests further down read any non-zero value as a
        // one-line run.
        options.switchTo = words.switchTo == "windows" ? 1 : 2;
        if (app.count("--input")) return "--switch takes the keys itself: leave out --input";
        if (options.tail.empty()) {
            // The one thing a user cannot guess: which folder holds the data files.
            const std::string given = options.drives.empty() ? "" : options.drives.front().second;
            // Takes a partition off for the hint: "disk.hdi@2" becomes "disk.hdi". With no '@',
            // rfind gives npos and the whole word stays.
            const std::string image = given.substr(0, given.rfind('@'));
            std::error_code ec;
            // With an error_code this does not throw; a path that cannot be examined counts as no
            // folder and gets the hint for images.
            const bool folder = !image.empty() && std::filesystem::is_directory(hostPath(image), ec);
            return "--switch needs the data folder after the options: the folder that holds vexa.ini and vexa.PAL, as "
                   "'A:\\ZORVIK'" +
                   (folder ? " (vexa image ls " + image + " lists its folders)"
                           : " (vexa image info " + (image.empty() ? "IMAGE" : image) + " lists those of an image)");
        }
        // Set ahead of the headless tests below, so that --switch refuses the window's options
        // just as --headless does.
        options.headless = true;
    } else if (app.count("--input") && !options.headless) {
        return "--input is read only in a headless run: add --headless";
    }
    // count tells whether an option was typed, not what it holds, so even --scale with its default
    // value is refused here.
    if (options.headless)
        for (const char* windowOnly : {"--scale", "--fullscreen", "--mute"})
            if (app.count(windowOnly))
                return std::string(windowOnly) + " is for a window, and this run is headless" +
                       (options.switchTo ? " (--switch makes it so)" : "");
    // Without a tail there is only the banner, which needs no keys.
    if (options.headless && !options.switchTo && !app.count("--input") && !options.tail.empty())
        return "a headless run takes its keys from --input FILE; for a one-line run, give --switch windows or dos";
    if (options.dryRun && !options.backup.empty())
        return "--dry-run replaces no file, so --backup would keep nothing: give one of them";
    return {};
}

// The steps of turning one word into another, a swap of two neighbours one
// step (optimal string alignment).
std::size_t editDistance(const std::string& a, const std::string& b) {
    // d[i][j] is the distance between the first i bytes of `a` and the first j of `b`. Row and
    // column 0 stand for an empty word, reached by insertions or deletions alone.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // The cheapest of dropping a byte, adding one, and replacing one, the last being free
            // where the two are equal.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // Two neighbours crossed over cost one step from the state before both: "--sacle" is 1
            // away from "--scale", where two replacements would make 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// The first word the parser took for no option of its own, with the known
// option one or two letters away from it, if there is one.
std::string takeUnknown(const CLI::App& app) {
    // Words land here instead of raising a parse error because declare allows extras.
    std::vector<std::string> unknown = app.remaining();
    // The parser keeps the `--` before a tail among them.
    std::erase(unknown, "--");
    if (unknown.empty()) return {};
    // A value is cut off before comparing: "--scael=3" is looked up as "--scael".
    const std::string word = unknown.front().substr(0, unknown.front().find('='));
    std::string best;
    // Starting at 3 admits distances of 1 and 2. Each hit lowers the bar, so the first option
    // found stays on a tie. The word's own length is a second bound: "-x" would need a distance of
    // 0 and gets no suggestion.
    std::size_t closest = 3;
    for (const CLI::Option* option : app.get_options())
        for (const std::string& name : option->get_lnames())
            if (const std::size_t d = editDistance(word, "--" + name); d < closest && d < word.size() - 1) {
                closest = d;
                best = "--" + name;
            }
    return "there is no option " + word + (best.empty() ? "" : ": did you mean " + best + "?") + " (try --help)";
}

std::string takeSettings(const Words& words, Options& options) {
    if (!words.currentDrive.empty()) {
        // Kept apart from the letter, so that an explicit --current-drive A can be told from the
        // default.
        options.currentDriveGiven = true;
        options.currentDrive = driveLetter(words.currentDrive);
        if (!options.currentDrive)
            return "--current-drive wants a letter from A to Z, not '" + words.currentDrive + "'";
    }
    // "ja" passes both tests and stores nothing, being the default.
    if (words.language == "en") {
        options.language = Language::kEnglish;
    } else if (!words.language.empty() && words.language != "ja") {
        return "--language wants ja or en, not '" + words.language + "'";
    }
    if (!words.passUs.empty()) {
        // Read here rather than by the parser, whose range message for a
        // plain number spells out the largest double.
        const std::string& passUs = words.passUs;
        int value = -1;
        const char* end = passUs.data() + passUs.size();
        // from_chars skips no blanks and takes no plus sign. It stops at the first byte that is no
        // digit, so "12x" and "1e3" fail on p != end, and a number too large for an int sets ec.
        // Both 0 and 1000000 are accepted.
        const auto [p, ec] = std::from_chars(passUs.data(), end, value);
        if (ec != std::errc() || p != end || value < 0 || value > kMaxPassMicroseconds)
            return "--pass-us wants a whole number of microseconds from 0 to " + std::to_string(kMaxPassMicroseconds) +
                   ", not '" + passUs + "'";
        options.passMicroseconds = value;
    }
    return {};
}

}  // namespace

std::optional<int> parseOptions(int argc, const char* const* argv, Options& options, std::ostream& out,
                                std::ostream& err) {
    CLI::App app{"vexa: the startup-environment setup tool, on a PC-98 of its own", "vexa"};
    Words words;
    declare(app, options, words);
    // Help and version arrive as exceptions too, of types derived from ParseError, so their
    // handlers must stand before its own or they would end as errors with status 2.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return 0;
    } catch (const CLI::CallForVersion&) {
        out << app.version() << '\n';
        return 0;
    } catch (const CLI::ParseError& e) {
        err << "vexa: " << e.what() << " (try --help)\n";
        return 2;
    }

    // All four calls run, left to right, before the loop starts: takeDrives has filled
    // options.drives by the time takeKindOfRun reads it. The first line that is not empty is the
    // one said, so an unknown option is named ahead of other faults. After a refusal `options` may
    // be partly filled.
    for (const std::string& wrong : {takeUnknown(app), takeDrives(words, options), takeKindOfRun(app, words, options),
                                     takeSettings(words, options)})
        if (!wrong.empty()) {
            err << "vexa: " << wrong << "\n";
            return 2;
        }
    return std::nullopt;
}

}  // namespace vexa
