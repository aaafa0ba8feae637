/*
 * Puts into words why a DOS path could not be opened or a host file not replaced. For a path, the
 * drive table first takes it apart; if that fails, the text itself is examined, otherwise the
 * drive is asked about one folder after another until something is missing or of the wrong kind.
 * Answers about a located path end with the drive's place on the host. For a replacement, the
 * errno picks the phrase unless the source was at fault.
 */
#include "machine/dos/dos_failures.h"

#include <cerrno>
#include <cstring>

#include "machine/dos/dos_names.h"
#include "machine/sjis.h"

namespace vexa {

std::string dosPathText(char letter, const DrivePath& path) {
    // The root's backslash is already here, so the loop adds one only before the second and later
    // names; the empty list, the root, gives `A:\`.
    Bytes text{letter, ':', '\\'};
    for (std::size_t i = 0; i < path.size(); ++i) text += (i ? "\\" : "") + path[i];
    return cp932ToUtf8(text, true);
}

std::string driveClause(const DriveOrigins& origins, char letter) {
    const auto found = origins.find(letter);
    if (found == origins.end()) return {};
    return std::string(" (drive ") + letter + ": is " + found->second.place() + ")";
}

namespace {

// A name X:NAME inside a path is most likely a tail typed X:\NAME without
// quotes, whose backslash the shell took: the hint to quote it, naming
// what the user typed.
std::string unquotedTail(const Bytes& dosPath) {
    for (const Bytes& name : dosPathNames(dosPath.size() >= 2 && dosPath[1] == ':' ? dosPath.substr(2) : dosPath)) {
        // `A:DIR\B:FOO.TXT` splits into DIR and B:FOO.TXT, and the second yields the hint for
        // `B:\FOO.TXT`. A name with nothing after its colon, or with a second colon, gives no
        // hint.
        if (name.size() < 3 || name[1] != ':' || name.find(':', 2) != Bytes::npos) continue;
        const std::string typed = cp932ToUtf8(name.substr(0, 2) + "\\" + name.substr(2), true);
        return " (a tail typed as " + typed + " without quotes loses its backslash to the shell: quote it, '" + typed +
               "')";
    }
    return {};
}

}  // namespace

std::string whyNoFile(const DriveTable& drives, const DriveOrigins& origins, const Bytes& dosPath) {
    const bool lettered = dosPath.size() >= 2 && dosPath[1] == ':';
    // A nullopt does not say which rule the path broke, so the branches below look at the text
    // again, the drive letter first.
    const auto at = drives.locate(dosPath);
    if (!at) {
        if (lettered && !drives.hasDrive(dosPath[0])) {
            std::string mounted;
            for (char l = 'A'; l <= 'Z'; ++l)
                if (drives.hasDrive(l)) mounted += std::string(mounted.empty() ? "" : ", ") + l + ":";
            return std::string("there is no drive ") + upperAscii(dosPath[0]) + ": (the drives are " + mounted + ")";
        }
        if (dosPath.find(':', lettered ? 2 : 0) != Bytes::npos)
            return "a DOS path holds no colon past its drive letter" + unquotedTail(dosPath);
        return "no DOS name holds a NUL byte";
    }
    const char letter = at->letter;
    // The first name that is not there, folders first.
    for (std::size_t n = 1; n <= at->path.size(); ++n) {
        // Each round asks for one name more: for `A:\X\Y\F` with Y missing, n = 1 finds a folder
        // and n = 2 returns "there is no folder A:\X\Y".
        const DrivePath prefix(at->path.begin(), at->path.begin() + static_cast<std::ptrdiff_t>(n));
        const DriveEntry entry = at->drive->look(prefix);
        const DrivePath above(at->path.begin(), at->path.begin() + static_cast<std::ptrdiff_t>(n - 1));
        if (n < at->path.size() && entry.kind != EntryKind::Directory) {
            return (entry.kind == EntryKind::Missing ? "there is no folder " : "it is not a folder: ") +
                   dosPathText(letter, prefix) + driveClause(origins, letter);
        }
        if (n == at->path.size()) {
            if (entry.kind == EntryKind::Missing)
                return "there is no file " + cp932ToUtf8(at->path.back(), true) + " in " + dosPathText(letter, above) +
                       driveClause(origins, letter);
            if (entry.kind == EntryKind::Directory) return "it is a folder, not a file" + driveClause(origins, letter);
            if (entry.kind == EntryKind::Other) return "it is no regular file" + driveClause(origins, letter);
        }
    }
    if (at->path.empty()) return "it is the root folder, not a file" + driveClause(origins, letter);
    // Here the path names a regular file, so only the drive can tell what failed. It keeps the
    // reason of its last failed call, so ask before another failure replaces it.
    const std::string said = at->drive->failureReason();
    return (said.empty() ? "it cannot be read" : said) + driveClause(origins, letter);
}

std::string replacementFailure(ReplaceOutcome outcome, int error) {
    if (outcome == ReplaceOutcome::SourceUnreadable) return "the source could not be read";
    // An errno of 0 ends in the default case as "the host said: unknown error".
    const std::string text = error ? std::strerror(error) : "unknown error";
    switch (error) {
    case ENOSPC:
#ifdef EDQUOT  // no quotas on Windows
    case EDQUOT:
#endif
    case EFBIG: return "the disk is full (" + text + ")";
    case EROFS: return "the folder is on a read-only file system";
    case EACCES:
    case EPERM: return "no permission to write in its folder (" + text + ")";
    default: return "the host said: " + text;
    }
}

}  // namespace vexa
