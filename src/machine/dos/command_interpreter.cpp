#include "machine/dos/command_interpreter.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "machine/dos/dos_names.h"
#include "machine/sjis.h"

namespace vexa {

namespace {

const Bytes kBadCommand = "Bad command or file name";
const Bytes kCopied = "        1 File(s) copied";
const Bytes kNotFound = "File not found - ";
const Bytes kOntoItself = "File cannot be copied onto itself";
const Bytes kCreationError = "File creation error";
const Bytes kDiskFull = "Insufficient disk space";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool equalsIgnoreCase(const Bytes& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        if (upperAscii(a[i]) != b[i]) return false;
    }
    return i == a.size() && b[i] == '\0';
}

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

// DOS reserves these names in every directory for its devices, whatever the
// extension. The host has no such devices, so a COPY naming one would make or
// read a plain file where DOS would not; such a line is refused instead.
bool isDeviceName(Bytes name) {
    name = name.substr(0, name.find('.'));
    name.erase(name.find_last_not_of(' ') + 1);
    for (const char* device :
         {"CON", "PRN", "AUX", "NUL", "CLOCK$", "COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3"}) {
        if (equalsIgnoreCase(name, device)) return true;
    }
    return false;
}

// A file name as COPY takes it: no wildcards, no switch, none of the bytes
// that COPY reads as syntax (`+` joins files), no control bytes.
bool isPlainName(const Bytes& name) {
    if (name.empty() || name[0] == '/') return false;
    for (size_t i = 0; i < name.size(); ++i) {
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
    Bytes rest = name;
    if (rest.size() >= 2 && rest[1] == ':') rest.erase(0, 2);
    for (const Bytes& part : dosPathNames(rest)) {
        if (isDeviceName(part)) return false;
    }
    return true;
}

struct CopyLine {
    Bytes source;
    Bytes destination;
    bool toNul = false;
};

std::optional<CopyLine> parse(const Bytes& line) {
    Bytes command;
    std::optional<Bytes> target;
    for (size_t i = 0; i < line.size(); ++i) {
        Bytes& into = target ? *target : command;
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
        target->erase(0, target->find_first_not_of(" \t"));
        target->erase(target->find_last_not_of(" \t") + 1);
        if (!equalsIgnoreCase(*target, "NUL")) return std::nullopt;
    }

    std::vector<Bytes> words;
    for (size_t i = 0; i < command.size();) {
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

CommandInterpreter::CommandInterpreter(DriveTable& drives, std::function<void(const Bytes&)> console,
                                       const DriveOrigins* origins)
    : drives_(drives), console_(std::move(console)), origins_(origins) {}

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
    const char letter = copy->destination.size() >= 2 && copy->destination[1] == ':'
                            ? static_cast<char>(copy->destination[0] & ~0x20)
                            : drives_.currentDrive();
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
    const ReplaceOutcome outcome = destination->drive->replace(destination->path, *file);
    if (outcome == ReplaceOutcome::Copied) {
        say(kCopied);
        return 0;
    }
    if (outcome == ReplaceOutcome::SourceUnreadable) {
        const std::string said = source->drive->failureReason();
        const char from = copy->source.size() >= 2 && copy->source[1] == ':'
                              ? static_cast<char>(copy->source[0] & ~0x20)
                              : drives_.currentDrive();
        return report(kNotFound + copy->source, dosPathText(from, source->path) + ": " +
                                                    (said.empty() ? "it could not be read" : said) +
                                                    driveClause(origins, from));
    }
    std::string said = destination->drive->failureReason();
    if (said.empty()) said = outcome == ReplaceOutcome::DiskFull ? "the disk is full" : "the drive refused it";
    const std::string why = dosPathText(letter, destination->path) + ": " + said + driveClause(origins, letter);
    switch (outcome) {
    case ReplaceOutcome::DiskFull: return report(kDiskFull, why);
    default: return report(kCreationError, why);
    }
}

}  // namespace vexa
