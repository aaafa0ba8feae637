/*
 * Turns argv into an Options in two stages. CLI11 splits the words and fills the plain fields
 * itself, while drives, current drive, language, pass time and switch land in local strings first
 * and are checked by hand below. A failed check writes to `err` and gives 2, help and version give
 * 0, and an empty optional tells the caller to go on. Fields are filled as the checks proceed, so
 * `options` is complete only when that empty optional comes back.
 */
#include "host/options.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <charconv>

namespace vexa {

namespace {

// A second a pass: the switch's count would last nearly three hours.
constexpr int kMaxPassMicroseconds = 1000000;

}  // namespace

std::optional<int> parseOptions(int argc, const char* const* argv, Options& options, std::ostream& out,
                                std::ostream& err) {
    CLI::App app{"vexa: the startup-environment setup tool, on a PC-98 of its own", "vexa"};
    app.set_version_flag("--version", std::string("vexa ") + VEXA_VERSION);
    std::vector<std::string> drives;
    std::string currentDrive;
    std::string passUs;
    std::string language;
    // One value for each --drive: a vector option would otherwise take the words after it too, and
    // in `--drive A=demo 'A:\ZORVIK'` the last word has to reach the tail.
    app.add_option(
           "--drive", drives,
           "DOS drive L is the host directory DIR (L=DIR) or the FAT partition N of a PC-98 disk image (L=IMAGE[@N]); may be repeated")
        ->type_name("L=DIR")
        ->allow_extra_args(false);
    app.add_option("--current-drive", currentDrive, "the current drive (default A)")->type_name("L");
    app.add_flag("--headless", options.headless, "no window; input comes from --input");
    app.add_option("--input", options.input, "the input script of a headless run")->type_name("FILE");
    app.add_option("--trace", options.trace, "write the trace to FILE")->type_name("FILE");
    app.add_option("--dump-at-end", options.dumpAtEnd, "write PREFIX.png, PREFIX-plane.png and PREFIX.txt at the end")
        ->type_name("PREFIX");
    app.add_flag("--no-mouse", options.noMouse, "run as if no mouse driver were installed");
    app.add_option("--language", language, "the program's texts in Japanese (ja, the default) or English (en)")
        ->type_name("ja|en");
    app.add_option("--pass-us", passUs, "microseconds one pass of a counting loop lasts")->type_name("N");
    app.add_option("--scale", options.scale, "window scale (default 2)")->type_name("N")->check(CLI::Range(1, 16));
    app.add_flag("--fullscreen", options.fullscreen, "start in full screen");
    app.add_flag("--mute", options.mute, "no bell in the window");
    std::string switchTo;
    app.add_option("--switch", switchTo,
                   "a one-line run: headless, as if the user chose that startup environment, then a key")
        ->type_name("windows|dos");
    app.add_flag("--dry-run", options.dryRun,
                 "write no drive: each copy says what it would replace, with a diff, on standard output");
    app.add_option("--backup", options.backup, "keep the old bytes of every file a copy replaces in host folder DIR")
        ->type_name("DIR");
    app.add_option("tail", options.tail, "the text typed after the program's name")->type_name("TAIL");
    // Switches are still recognised after the first tail word, so the tail need not come last.
    app.positionals_at_end(false);
    app.footer("The image tool: vexa image info|ls|cat|get|put|mkdir|new ... (vexa image --help).\n\n"
               "Examples:\n"
               "  vexa --drive A=$HOME/vexa-demo 'A:\\ZORVIK'\n"
               "  vexa --headless --drive A=disk.hdi --input tour.txt --trace tour.trace 'A:\\ZORVIK'\n"
               "  vexa --switch windows --dry-run --drive A=$HOME/vexa-demo 'A:\\ZORVIK'\n"
               "  vexa image info disk.hdi\n"
               "\nSee vexa(1) for drives and disk images, input scripts and exit statuses.");

    // CLI11 reports help and version as exceptions that derive from ParseError, so their handlers
    // must stand before the general one; behind it, `--help` would end with status 2.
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

    // Gives the upper-case letter, or 0 for anything but one letter: "a" gives 'A', "AB" and ""
    // give 0. The casts matter because the cctype functions are undefined for negative char
    // values.
    auto letter = [](const std::string& text) -> char {
        if (text.size() != 1 || !std::isalpha(static_cast<unsigned char>(text[0]))) return 0;
        return static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    };
    for (const std::string& d : drives) {
        // The first '=' splits, so a path may contain others: "a=disk.hdi@2" gives 'A' and
        // "disk.hdi@2". Without an '=', `l` is 0 and the test below stops before it uses `eq`.
        // "A=" has eq 1 and size 2, so it is refused for its empty path.
        const auto eq = d.find('=');
        const char l = eq == std::string::npos ? 0 : letter(d.substr(0, eq));
        if (!l || eq + 1 >= d.size()) {
            err << "vexa: --drive wants L=DIR with L a letter from A to Z, not '" << d << "'\n";
            return 2;
        }
        // Letters are compared after upper-casing, so `a=x` and `A=y` clash.
        for (const auto& [other, given] : options.drives)
            if (other == l) {
                err << "vexa: drive " << l << ": is given twice (--drive " << l << "=" << given << " and --drive " << d
                    << ")\n";
                return 2;
            }
        options.drives.emplace_back(l, d.substr(eq + 1));
    }
    if (!switchTo.empty()) {
        if (switchTo != "windows" && switchTo != "dos") {
            err << "vexa: --switch wants windows or dos, not '" << switchTo << "'\n";
            return 2;
        }
        options.switchTo = switchTo == "windows" ? 1 : 2;
        // Counts uses of the switch instead of looking at the string, so an --input with an empty
        // name is noticed too.
        if (app.count("--input")) {
            err << "vexa: --switch takes the keys itself: leave out --input\n";
            return 2;
        }
        // Must come before the window-only check below, so that `--switch dos --scale 3` is
        // refused as well.
        options.headless = true;
    } else if (app.count("--input") && !options.headless) {
        err << "vexa: --input is read only in a headless run: add --headless\n";
        return 2;
    }
    // Asks the parser what was typed, because the fields cannot tell: a `scale` of 2 may be the
    // default or the user's own.
    if (options.headless)
        for (const char* windowOnly : {"--scale", "--fullscreen", "--mute"})
            if (app.count(windowOnly)) {
                err << "vexa: " << windowOnly << " is for a window, and this run is headless"
                    << (options.switchTo ? " (--switch makes it so)" : "") << "\n";
                return 2;
            }
    if (options.dryRun && !options.backup.empty()) {
        err << "vexa: --dry-run replaces no file, so --backup would keep nothing: give one of them\n";
        return 2;
    }
    if (!currentDrive.empty()) {
        // Lets run() word its error by whether the user named the missing drive or merely got the
        // default A.
        options.currentDriveGiven = true;
        options.currentDrive = letter(currentDrive);
        if (!options.currentDrive) {
            err << "vexa: --current-drive wants a letter from A to Z, not '" << currentDrive << "'\n";
            return 2;
        }
    }
    if (language == "en") {
        options.language = Language::kEnglish;
    } else if (!language.empty() && language != "ja") {
        err << "vexa: --language wants ja or en, not '" << language << "'\n";
        return 2;
    }
    if (!passUs.empty()) {
        // Read here rather than by the parser, whose range message for a
        // plain number spells out the largest double.
        int value = -1;
        const char* end = passUs.data() + passUs.size();
        // from_chars skips no blanks and stops at the first character that does not fit: "150us"
        // gives 150 with `p` at the 'u', so `p != end` refuses it. A number too big for int sets
        // `ec`, and "-5" parses but fails the range test.
        const auto [p, ec] = std::from_chars(passUs.data(), end, value);
        if (ec != std::errc() || p != end || value < 0 || value > kMaxPassMicroseconds) {
            err << "vexa: --pass-us wants a whole number of microseconds from 0 to " << kMaxPassMicroseconds
                << ", not '" << passUs << "'\n";
            return 2;
        }
        // Stays unset when the switch is absent, so that run() can choose by mode: 0 headless, 150
        // in a window.
        options.passMicroseconds = value;
    }
    return std::nullopt;
}

}  // namespace vexa
