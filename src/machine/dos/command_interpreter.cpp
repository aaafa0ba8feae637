#include "machine/dos/command_interpreter.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "machine/dos/dos_failures.h"
#include "machine/dos/dos_names.h"
#include "machine/dos/drive_table.h"
#include "machine/dos/text_diff.h"
#include "machine/host_os.h"
#include "machine/sjis.h"
#include "sjis_text.h"

namespace vexa {

namespace {

const Bytes kBadCommand = "Bad command or file name";
const Bytes kCopied = "        1 File(s) copied";
const Bytes kNotFound = "File not found - ";
const Bytes kOntoItself = "File cannot be copied onto itself";
const Bytes kCreationError = "File creation error";
const Bytes kDiskFull = "Insufficient disk space";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Only `a` is folded to capitals, so `b` must be written in capitals already.
bool equalsIgnoreCase(const Bytes& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        if (upperAscii(a[i]) != b[i]) return false;
    }
    return i == a.size() && b[i] == '\0';
}

// Walks from the start because the second byte of a two-byte character can be 0x5C, the code of a
// backslash: a path ending in 0x95 0x5C ends in a character, not in a separator.
bool endsWithSeparator(const Bytes& path) {
    bool last = false;
    for (size_t i = 0; i < path.size(); ++i) {
        if (isTwoByteAt(path, i)) {
            ++i;
            last = false;
        } else {
            last = path[i] == '\\' || path[i] == '/';
        }
    }
    return last;
}

// A file name as COPY takes it: no wildcards, no switch, none of the bytes
// that COPY reads as syntax (`+` joins files), no control bytes.
bool isPlainName(const Bytes& name) {
    if (name.empty() || name[0] == '/') return false;
    for (size_t i = 0; i < name.size(); ++i) {
        // Second bytes are skipped, as they may have the value of a character refused below, such
        // as 0x3F or above in the ASCII range.
        if (isTwoByteAt(name, i)) {
            ++i;
            continue;
        }
        auto b = static_cast<uint8_t>(name[i]);
        if (b < 0x20 || b == 0x7F) return false;
        switch (name[i]) {
        case '*':
        case '?':
        case '"':
        case '+':
        case ',':
        case ';':
        case '=': return false;
        default: break;
        }
    }
    // The drive prefix goes first, or `A:CON` would not be recognised as CON. Each part of the
    // path is tested, so a directory with a device's name is refused too.
    Bytes rest = name;
    if (rest.size() >= 2 && rest[1] == ':') rest.erase(0, 2);
    // A device's name: the host has no such devices, so a COPY naming one
    // would make or read a plain file where DOS would not.
    for (const Bytes& part : dosPathNames(rest)) {
        if (isDeviceName(part)) return false;
    }
    return true;
}

// A dry run reads no more of a file than this for its diff; the sizes are
// still counted to the end.
constexpr std::size_t kMaxDiffBytes = 1 << 20;

// The whole of `file` counted, and up to kMaxDiffBytes of it kept.
struct Read {
    std::uint64_t size = 0;
    std::string kept;
    bool whole = true;    // all of it kept
    bool failed = false;  // a read failed before its end
};
Read readForDiff(DriveFile& file) {
    Read r;
    std::vector<char> buffer(64 << 10);
    for (;;) {
        const std::ptrdiff_t n = file.read(buffer.data(), buffer.size());
        if (n <= 0) {
            r.failed = n < 0;
            r.whole = r.whole && !r.failed;
            return r;
        }
        r.size += static_cast<std::uint64_t>(n);
        const std::size_t room = kMaxDiffBytes - std::min(kMaxDiffBytes, r.kept.size());
        r.kept.append(buffer.data(), std::min(room, static_cast<std::size_t>(n)));
        if (static_cast<std::size_t>(n) > room) r.whole = false;
    }
}

// Up to `size` bytes of `file`, fewer only at its end; -1 when a read fails.
std::ptrdiff_t readUpTo(DriveFile& file, char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const std::ptrdiff_t n = file.read(data + done, size - done);
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::ptrdiff_t>(done);
}

// Whether two files hold the same bytes, read side by side to the end.
bool sameBytes(DriveFile& a, DriveFile& b) {
    std::vector<char> x(64 << 10), y(64 << 10);
    for (;;) {
        const std::ptrdiff_t n = readUpTo(a, x.data(), x.size()), m = readUpTo(b, y.data(), y.size());
        if (n < 0 || n != m || !std::equal(x.begin(), x.begin() + n, y.begin())) return false;
        if (n == 0) return true;
    }
}

// What a dry run finds of one copy: whether the real copy's own checks, up
// to its first write, would let it go ahead, and what it would change.
struct Forecast {
    ReplaceOutcome outcome = ReplaceOutcome::Copied;
    Read now;                    // the source
    std::optional<Read> before;  // the file it would replace, if any
    bool same = false;           // both hold the same bytes

    // What it says of a copy that would go ahead: what it would replace or
    // create, and the diff of the two texts unless they are the same bytes.
    std::string text(const std::string& destinationText, const std::string& sourceText) const {
        std::string t =
            (before ? "would replace " + destinationText + " (" + std::to_string(before->size) + " bytes) with "
                    : "would create " + destinationText + " with ") +
            sourceText + " (" + std::to_string(now.size) + " bytes)" + (same ? " (the same bytes)\n" : "\n");
        if (same) return t;
        if ((!before || before->whole) && now.whole)
            t += unifiedDiff(cp932ToUtf8(before ? before->kept : std::string()), cp932ToUtf8(now.kept), destinationText,
                             sourceText);
        else t += "(no diff: a file is larger than " + std::to_string(kMaxDiffBytes) + " bytes or unreadable)\n";
        return t;
    }
};

Forecast forecast(const DriveTable::Located& source, const DriveTable::Located& destination, bool replacing,
                  DriveFile& file) {
    Forecast f;
    std::unique_ptr<DriveFile> live = replacing ? destination.drive->openRead(destination.path) : nullptr;
    f.now = readForDiff(file);
    f.outcome =
        f.now.failed ? ReplaceOutcome::SourceUnreadable : destination.drive->wouldReplace(destination.path, f.now.size);
    if (f.outcome != ReplaceOutcome::Copied || !live) return f;
    f.before = readForDiff(*live);
    f.same = !f.before->failed && f.before->size == f.now.size;
    if (f.same && f.before->whole && f.now.whole) {
        f.same = f.before->kept == f.now.kept;
    } else if (f.same) {
        // Too long to have been kept whole: both read again side by side.
        auto again = source.drive->openRead(source.path), old = destination.drive->openRead(destination.path);
        f.same = again && old && sameBytes(*again, *old);
    }
    return f;
}

}  // namespace

std::string posixShellWord(const std::string& word) {
    if (!word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                                                "/._-+@=,") == std::string::npos)
        return word;
    std::string out = "'";
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

namespace {

// "NAME-YYYYMMDD-HHMMSS[-K].EXT" for DOS name NAME.EXT.
Bytes backupName(const Bytes& name, const std::tm& t, int k) {
    const auto dot = name.rfind('.');
    const Bytes stem = dot == Bytes::npos ? name : name.substr(0, dot);
    const Bytes ext = dot == Bytes::npos ? Bytes() : name.substr(dot);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "-%04d%02d%02d-%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    // Appended piece by piece: "-" + a string is what mingw's g++ 12 warns of wrongly (-Wrestrict).
    Bytes kept = stem + stamp;
    if (k > 1) kept.append("-").append(std::to_string(k));
    return kept + ext;
}

struct CopyLine {
    Bytes source;
    Bytes destination;
    // Silences the console messages alone; failure_ is still filled in.
    bool toNul = false;
};

// Gives nothing for a line that is not exactly such a COPY; run answers that with kBadCommand.
std::optional<CopyLine> parse(const Bytes& line) {
    Bytes command;
    std::optional<Bytes> target;
    for (size_t i = 0; i < line.size(); ++i) {
        // After a `>` everything goes to the target, so `COPY A B >NUL C` has the target `NUL C`
        // and is refused.
        Bytes& into = target ? *target : command;
        // Taken as a pair, because a second byte can equal `|` (0x7C) and would wrongly end the
        // parse. The i++ passes the first byte, the loop's own step the second.
        if (isTwoByteAt(line, i)) {
            into += line.substr(i++, 2);
            continue;
        }
        char c = line[i];
        if (c == '|' || c == '<') return std::nullopt;
        if (c == '>') {
            if (target) return std::nullopt;  // `>>`, or a second redirection
            target.emplace();
            continue;
        }
        into += c;
    }
    if (target) {
        // A target that is blank or missing becomes empty here and fails the test for NUL, so a
        // bare `>` is refused.
        target->erase(0, target->find_first_not_of(" \t"));
        target->erase(target->find_last_not_of(" \t") + 1);
        if (!equalsIgnoreCase(*target, "NUL")) return std::nullopt;
    }

    std::vector<Bytes> words;
    for (size_t i = 0; i < command.size();) {
        // Splitting by single bytes works here: a blank or tab is below the range of second bytes.
        if (isBlank(command[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < command.size() && !isBlank(command[end])) ++end;
        words.push_back(command.substr(i, end - i));
        i = end;
    }
    if (words.size() != 3 || !equalsIgnoreCase(words[0], "COPY")) return std::nullopt;
    if (!isPlainName(words[1]) || !isPlainName(words[2])) return std::nullopt;
    return CopyLine{words[1], words[2], target.has_value()};
}

}  // namespace

// origins may be null, and run then uses an empty table. The pointer is kept, so what it points to
// must outlive this object.
CommandInterpreter::CommandInterpreter(DriveTable& drives, std::function<void(const Bytes&)> console,
                                       const DriveOrigins* origins)
    : drives_(drives), console_(std::move(console)), origins_(origins) {}

std::string CommandInterpreter::keepOldBytes(Drive& drive, const DrivePath& path, const Bytes& name,
                                             const std::string& shown, const DriveOrigin* origin) {
    // The old bytes are kept, flushed, before anything of the copy starts,
    // under a name that this copy alone made: another vexa backing up at the
    // same moment takes the next one.
    const std::tm now = localTime(policy_.clock());
    Bytes kept;
    ReplaceOutcome outcome = ReplaceOutcome::NameTaken;
    bool unreadable = false;
    for (int k = 1; k < 1000 && outcome == ReplaceOutcome::NameTaken; ++k) {
        const Bytes candidate = backupName(name, now, k);
        // A name seen taken costs no copy; one taken after the look is told by the creation.
        if (policy_.backup->look({candidate}).kind != EntryKind::Missing) continue;
        std::unique_ptr<DriveFile> live = drive.openRead(path);
        if (!live) {
            unreadable = true;
            break;
        }
        outcome = policy_.backup->create({candidate}, *live);
        if (outcome == ReplaceOutcome::Copied) kept = candidate;
    }
    if (kept.empty()) {
        std::string said = unreadable                             ? drive.failureReason()
                           : outcome == ReplaceOutcome::NameTaken ? "every name for it is taken"
                                                                  : policy_.backup->failureReason();
        if (said.empty()) said = "it could not be written";
        return "the backup of " + shown + " in " + policy_.backupDir + " failed: " + said;
    }
    // The folder's own separator: a backslash where its name has only those (Windows).
    const char separator =
        policy_.backupDir.find('/') == std::string::npos && policy_.backupDir.find('\\') != std::string::npos ? '\\'
                                                                                                              : '/';
    const std::string where = policy_.backupDir +
                              (policy_.backupDir.ends_with(separator) ? "" : std::string(1, separator)) +
                              cp932ToHostName(kept);
    if (policy_.notice)
        policy_.notice("kept the old " + shown + " as " + where +
                       (origin ? "; to put it back: vexa image put " + shellWord(where) + " " +
                                     shellWord(origin->argument()) + " " + shellWord(shown)
                               : std::string()));
    return {};
}

int CommandInterpreter::run(const Bytes& commandLine) {
    static const DriveOrigins kNone;
    const DriveOrigins& origins = origins_ ? *origins_ : kNone;
    failure_.clear();
    std::optional<CopyLine> copy = parse(commandLine);
    if (!copy) {
        // The line is not a command at all, so its redirection does not hold.
        if (console_) console_(kBadCommand);
        failure_ = "the command \"" + cp932ToUtf8(commandLine, true) +
                   "\" was refused: COPY takes two plain file names and nothing else";
        return 1;
    }
    auto say = [&](const Bytes& message) {
        if (!copy->toNul && console_) console_(message);
    };
    // "cannot copy A:\X to A:\Y: " and why.
    const std::string what =
        "cannot copy " + cp932ToUtf8(copy->source, true) + " to " + cp932ToUtf8(copy->destination, true) + ": ";
    auto report = [&](const Bytes& failure, const std::string& why) {
        say(failure);
        failure_ = what + why;
        return 1;
    };

    const auto source = drives_.locate(copy->source);
    const DriveEntry from = source ? source->drive->look(source->path) : DriveEntry{};
    if (from.kind != EntryKind::File)
        return report(kNotFound + copy->source, whyNoFile(drives_, origins, copy->source));

    auto destination = drives_.locate(copy->destination);
    if (!destination) return report(kCreationError, whyNoFile(drives_, origins, copy->destination));
    const char letter = destination->letter;
    DriveEntry to = destination->drive->look(destination->path);
    if (to.kind == EntryKind::Directory) {
        // Into the directory under the source's own name (a link's, not its
        // target's), matching an entry already there in any case as DOS would.
        destination->path.push_back(from.name);
        to = destination->drive->look(destination->path);
    } else if (endsWithSeparator(copy->destination)) {
        // names a directory that is not there
        return report(kCreationError,
                      "there is no folder " + dosPathText(letter, destination->path) + driveClause(origins, letter));
    }
    if (destination->drive == source->drive && to.kind != EntryKind::Missing && to.identity == from.identity)
        return report(kOntoItself, "the source and the destination are the same file");

    std::unique_ptr<DriveFile> file = source->drive->openRead(source->path);
    if (!file) return report(kNotFound + copy->source, whyNoFile(drives_, origins, copy->source));
    const std::string sourceText = dosPathText(source->letter, source->path);
    // The destination as the user reads it: its own name when it is there.
    DrivePath shown = destination->path;
    if (to.kind == EntryKind::File && !to.name.empty()) shown.back() = to.name;
    const std::string destinationText = dosPathText(letter, shown);

    // Why the copy failed, as the host's line and the program's message say it.
    auto failed = [&](ReplaceOutcome outcome) {
        if (outcome == ReplaceOutcome::SourceUnreadable) {
            const std::string said = source->drive->failureReason();
            return report(kNotFound + copy->source, sourceText + ": " + (said.empty() ? "it could not be read" : said) +
                                                        driveClause(origins, source->letter));
        }
        std::string said = destination->drive->failureReason();
        if (said.empty()) said = outcome == ReplaceOutcome::DiskFull ? "the disk is full" : "the drive refused it";
        return report(outcome == ReplaceOutcome::DiskFull ? kDiskFull : kCreationError,
                      destinationText + ": " + said + driveClause(origins, letter));
    };

    if (policy_.dryRun) {
        const Forecast f = forecast(*source, *destination, to.kind == EntryKind::File, *file);
        if (f.outcome != ReplaceOutcome::Copied) {
            const int status = failed(f.outcome);
            if (policy_.preview) policy_.preview("would fail: " + failure_ + "\n");
            return status;
        }
        if (policy_.preview) policy_.preview(f.text(destinationText, sourceText));
        say(kCopied);
        return 0;
    }

    if (policy_.backup && to.kind == EntryKind::File) {
        const auto origin = origins.find(letter);
        const std::string refused =
            keepOldBytes(*destination->drive, destination->path, to.name.empty() ? destination->path.back() : to.name,
                         destinationText, origin == origins.end() ? nullptr : &origin->second);
        if (!refused.empty()) return report(kCreationError, refused);
    }

    const ReplaceOutcome outcome = destination->drive->replace(destination->path, *file);
    if (outcome == ReplaceOutcome::Copied) {
        say(kCopied);
        return 0;
    }
    return failed(outcome);
}

}  // namespace vexa
