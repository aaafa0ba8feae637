#include "machine/dos/command_interpreter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "machine/sjis.h"

namespace vexa {

namespace fs = std::filesystem;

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
        char c = a[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != b[i]) return false;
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
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CLOCK$", "COM1", "COM2", "COM3", "COM4",
                               "LPT1", "LPT2", "LPT3"}) {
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
        case '*': case '?': case '"': case '+': case ',': case ';': case '=':
            return false;
        default:
            break;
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

enum class Outcome { Copied, NotFound, OntoItself, CreationError, DiskFull };

Outcome failureOf(int error) {
    // EFBIG: the file does not fit where it goes, which to DOS is a full disk.
    return (error == ENOSPC || error == EDQUOT || error == EFBIG) ? Outcome::DiskFull
                                                                   : Outcome::CreationError;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes now, so that a failure to write back can be seen; errno on failure.
    int close() {
        if (fd_ < 0) return 0;
        return ::close(std::exchange(fd_, -1)) == 0 ? 0 : errno;
    }

private:
    int fd_;
};

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Creates a file of its own next to `destination`; the name starts with a dot
// so that it stays out of the way during the moment it exists.
std::pair<int, fs::path> createTemporary(const fs::path& destination, mode_t mode) {
    static std::atomic<unsigned> counter{0};
    const fs::path dir = destination.parent_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path name = dir / (".vexa-copy-" + std::to_string(::getpid()) + "-" +
                               std::to_string(counter++) + ".tmp");
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0 || errno != EEXIST) return {fd, name};
    }
    errno = EEXIST;
    return {-1, {}};
}

// Replaces `destination` by a copy of `source` so that at every moment the
// destination is either the old file or the whole new one.
Outcome copyFile(const fs::path& source, const fs::path& destination) {
    FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat sourceStat {};
    if (in.get() < 0 || ::fstat(in.get(), &sourceStat) != 0 || !S_ISREG(sourceStat.st_mode)) {
        return Outcome::NotFound;
    }

    struct stat old {};
    bool replacing = ::lstat(destination.c_str(), &old) == 0;
    if (replacing) {
        if (!S_ISREG(old.st_mode)) return Outcome::CreationError;
        if (old.st_dev == sourceStat.st_dev && old.st_ino == sourceStat.st_ino) {
            return Outcome::OntoItself;
        }
        // A file nobody may write is what DOS calls read-only; root's power
        // to write anyway is no reason to overwrite it.
        if ((old.st_mode & 0222) == 0 || ::faccessat(AT_FDCWD, destination.c_str(), W_OK, AT_EACCESS) != 0) {
            return Outcome::CreationError;
        }
    }

    // A new file gets the usual mode less the umask; a replacement starts
    // private and takes the old file's mode before it becomes visible.
    // Not a structured binding: clang 14 cannot capture one in the lambda below.
    const std::pair<int, fs::path> created = createTemporary(destination, replacing ? 0600 : 0666);
    const int fd = created.first;
    const fs::path& temporary = created.second;
    if (fd < 0) return failureOf(errno);
    FileDescriptor out(fd);
    auto discard = [&](Outcome outcome) {
        out.close();
        ::unlink(temporary.c_str());
        return outcome;
    };

    std::array<char, 64 * 1024> buffer;
    for (;;) {
        ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return discard(Outcome::NotFound);
        if (n == 0) break;
        if (!writeAll(out.get(), buffer.data(), static_cast<size_t>(n))) return discard(failureOf(errno));
    }
    if (replacing) {
        // Ownership first, as changing it clears set-id bits. Only root may
        // give a file away; anyone else's copy simply stays theirs.
        if (::fchown(out.get(), old.st_uid, old.st_gid) != 0) {
        }
        if (::fchmod(out.get(), old.st_mode & 07777) != 0) return discard(failureOf(errno));
    }
    if (::fsync(out.get()) != 0) return discard(failureOf(errno));
    if (int error = out.close(); error != 0) return discard(failureOf(error));
    if (::rename(temporary.c_str(), destination.c_str()) != 0) return discard(failureOf(errno));
    // The rename itself must reach the disk too. Failing here changes
    // nothing: the new file is already in place.
    FileDescriptor dir(::open(destination.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    return Outcome::Copied;
}

}  // namespace

CommandInterpreter::CommandInterpreter(DosDrives& drives, std::function<void(const Bytes&)> console)
    : drives_(drives), console_(std::move(console)) {}

int CommandInterpreter::run(const Bytes& commandLine) {
    std::optional<CopyLine> copy = parse(commandLine);
    if (!copy) {
        // The line is not a command at all, so its redirection does not hold.
        if (console_) console_(kBadCommand);
        return 1;
    }
    auto say = [&](const Bytes& message) {
        if (!copy->toNul && console_) console_(message);
    };
    auto report = [&](const Bytes& failure) {
        say(failure);
        return 1;
    };

    std::error_code ec;
    std::optional<fs::path> source = drives_.resolve(copy->source);
    if (!source || !fs::is_regular_file(*source, ec)) return report(kNotFound + copy->source);

    std::optional<fs::path> destination = drives_.resolve(copy->destination);
    if (!destination) return report(kCreationError);
    if (fs::is_directory(*destination, ec)) {
        // Into the directory under the source's name, matching an entry
        // already there in any case as DOS would.
        Bytes name;
        Bytes sourcePath = copy->source;
        if (sourcePath.size() >= 2 && sourcePath[1] == ':') sourcePath.erase(0, 2);
        for (const Bytes& part : dosPathNames(sourcePath)) {
            if (!part.empty()) name = part;
        }
        destination = drives_.resolve(copy->destination + "\\" + name);
        if (!destination) return report(kCreationError);
        if (!fs::exists(fs::symlink_status(*destination, ec))) {
            destination = destination->parent_path() / source->filename();
        }
    } else if (endsWithSeparator(copy->destination)) {
        return report(kCreationError);  // names a directory that is not there
    }

    if (fs::equivalent(*source, *destination, ec)) return report(kOntoItself);

    switch (copyFile(*source, *destination)) {
    case Outcome::Copied: say(kCopied); return 0;
    case Outcome::NotFound: return report(kNotFound + copy->source);
    case Outcome::OntoItself: return report(kOntoItself);
    case Outcome::CreationError: return report(kCreationError);
    case Outcome::DiskFull: return report(kDiskFull);
    }
    return report(kCreationError);
}

}  // namespace vexa
