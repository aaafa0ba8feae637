/*
 * These commands write: to a host file, or to a DOS drive opened out of an image. Each one turns
 * the typed words into a drive and a DrivePath, refuses what it can tell is wrong, and only then
 * asks for the one operation that changes something. A refused operation becomes a ToolFailure
 * that carries the drive's own reason, or a fallback text, and mostly the place the drive came
 * from. The words are indexed without a size check, so runImageTool must have matched their number
 * to its table first.
 */
#include "host/image_copies.h"

#include <filesystem>

#include "host/host_path.h"
#include "host/image_tool_paths.h"
#include "machine/dos/dos_names.h"
#include "machine/dos/image/volume_format.h"
#include "machine/dos/memory_file.h"
#include "machine/host_drives.h"
#include "machine/sjis.h"

namespace vexa {

namespace {

// Serves as the fallback text for putFile. Copied would fall into the default too, so the caller
// has to rule out success before it asks.
std::string outcomeText(ReplaceOutcome outcome) {
    switch (outcome) {
    case ReplaceOutcome::SourceUnreadable: return "the source could not be read";
    case ReplaceOutcome::DiskFull: return "the disk is full";
    default: return "it could not be written";
    }
}

// The DOS name of host file `file` for a put into a folder: its own name,
// which must have a Shift-JIS form and be one DOS could open.
Bytes ownDosName(const std::string& file) {
    // Only the last part of the host path counts: for "saves/NOTE.TXT" the name is "NOTE.TXT".
    const std::string name = pathText(hostPath(file).filename());
    const Bytes dos = utf8ToCp932(name);
    // The name is converted there and back, and any difference refuses it. Without this a
    // character lost in the conversion would put the file under another name than its own.
    if (cp932ToHostName(dos) != name)
        throw ToolFailure{name + " has no Shift-JIS form: give the DOS name in PATH (as 'FOLDER\\NAME.TXT')"};
    return dos;
}

// Refuses a name that DOS could never open, before anything is written.
void checkNewName(const DrivePath& path) {
    // The root has no last part, so it is told apart before back() is called, which an empty path
    // does not allow.
    const std::string fault = path.empty() ? "it is the root folder" : newNameFault(path.back());
    if (!fault.empty()) throw ToolFailure{"cannot name a file or folder " + shownPath(path) + ": " + fault};
}

}  // namespace

int getFile(const std::vector<std::string>& a) {
    ToolDrive o = openToolDrive(a[1], true);
    const DrivePath path = toolDosPath(a[2], a[1]);
    auto file = openToolFile(*o.drive, path, a[2]);
    std::string error;
    // The false lets an existing host file be replaced; newImage passes true to have it refused.
    const ReplaceOutcome r = writeHostFile(a[3], *file, false, error);
    // An unreadable source is the image's fault, so the reason comes from the drive and names its
    // place. Other failures are the host's and are told by `error`.
    if (r == ReplaceOutcome::SourceUnreadable)
        throw ToolFailure{shownPath(path) + ": " + reasonOr(*o.drive, "it could not be read to its end") + " (" +
                          o.origin.place() + ")"};
    if (r != ReplaceOutcome::Copied) throw ToolFailure{"cannot write " + a[3] + ": " + error};
    return 0;
}

int putFile(const std::vector<std::string>& a) {
    std::string error;
    // The host file is opened before the image, so a mistyped host name is reported without the
    // image being touched.
    auto file = openHostFile(a[1], error);
    if (!file) throw ToolFailure{a[1] + ": " + error};
    ToolDrive o = openToolDrive(a[2]);
    DrivePath path = toolDosPath(a[3], a[2]);
    // Into a folder under the file's own name, as COPY does; a path that
    // says it is a folder must be one.
    const EntryKind kind = path.empty() ? EntryKind::Directory : o.drive->look(path).kind;
    // With an existing folder GAMES, putting NOTE.TXT to "GAMES" gives GAMES\NOTE.TXT. When GAMES
    // is missing, the same words write a file called GAMES, while "GAMES\" is refused. The root
    // counts as a folder without being looked up.
    if (a[3].ends_with('\\') || a[3].ends_with('/') || kind == EntryKind::Directory) {
        if (kind != EntryKind::Directory)
            throw ToolFailure{shownPath(path) + ": there is no such folder" +
                              (kind == EntryKind::Missing ? " (image mkdir makes one)" : "")};
        path.push_back(ownDosName(a[1]));
    }
    checkNewName(path);
    const ReplaceOutcome r = o.drive->replace(path, *file);
    if (r != ReplaceOutcome::Copied)
        throw ToolFailure{"cannot put " + a[1] + " into " + shownPath(path) + ": " +
                          reasonOr(*o.drive, outcomeText(r)) + " (" + o.origin.place() + ")"};
    return 0;
}

int makeFolder(const std::vector<std::string>& a) {
    ToolDrive o = openToolDrive(a[1]);
    const DrivePath path = toolDosPath(a[2], a[1]);
    if (path.empty()) throw ToolFailure{shownPath(path) + ": it is the root folder"};
    // Anything already under that name refuses the command, be it a file or a folder.
    if (o.drive->look(path).kind != EntryKind::Missing) throw ToolFailure{shownPath(path) + ": it is there already"};
    checkNewName(path);
    if (!o.drive->makeDirectory(path))
        throw ToolFailure{"cannot make " + shownPath(path) + ": " + reasonOr(*o.drive, "it could not be made") + " (" +
                          o.origin.place() + ")"};
    return 0;
}

int removeEntry(const std::vector<std::string>& a) {
    // One function serves rm and rmdir, and the command word alone decides which kind of entry is
    // accepted.
    const bool folder = a[0] == "rmdir";
    ToolDrive o = openToolDrive(a[1]);
    const DrivePath path = toolDosPath(a[2], a[1]);
    if (path.empty()) throw ToolFailure{shownPath(path) + ": it is the root folder"};
    const EntryKind kind = o.drive->look(path).kind;
    if (kind == EntryKind::Missing) throw ToolFailure{nothingThere(path, a[2], folder ? "folder" : "file")};
    if (folder && kind != EntryKind::Directory)
        throw ToolFailure{shownPath(path) + ": it is no folder (image rm removes a file)"};
    if (!folder && kind == EntryKind::Directory)
        throw ToolFailure{shownPath(path) + ": it is a folder (image rmdir removes an empty one)"};
    // Whether a folder is empty is not looked at here; that refusal has to come from
    // removeDirectory.
    if (!(folder ? o.drive->removeDirectory(path) : o.drive->remove(path)))
        throw ToolFailure{"cannot remove " + shownPath(path) + ": " + reasonOr(*o.drive, "it could not be removed") +
                          " (" + o.origin.place() + ")"};
    return 0;
}

int renameEntry(const std::vector<std::string>& a) {
    ToolDrive o = openToolDrive(a[1]);
    const DrivePath path = toolDosPath(a[2], a[1]);
    if (path.empty()) throw ToolFailure{shownPath(path) + ": it is the root folder"};
    // A name, not a path: the entry stays in its folder.
    if (a[3].find_first_of("\\/:") != std::string::npos)
        throw ToolFailure{a[3] + ": ren gives a name inside the same folder; give the name alone"};
    DrivePath renamed = path;
    // Converted only after the search for separators, because the second byte of a Shift-JIS
    // character can be 0x5C, the backslash, and would be mistaken for one.
    renamed.back() = utf8ToCp932(a[3]);
    checkNewName(renamed);
    if (o.drive->look(path).kind == EntryKind::Missing) throw ToolFailure{nothingThere(path, a[2], "file or folder")};
    // The new name is not looked up beforehand, so a clash with another entry is for rename to
    // report.
    if (!o.drive->rename(path, renamed.back()))
        throw ToolFailure{"cannot rename " + shownPath(path) + " to " + a[3] + ": " +
                          reasonOr(*o.drive, "it could not be renamed") + " (" + o.origin.place() + ")"};
    return 0;
}

int newImage(const std::vector<std::string>& a) {
    const std::string& format = a[1];
    if (format != "fdi" && format != "hdi") throw ToolFailure{"image new makes fdi or hdi, not '" + format + "'"};
    int megabytes = 40;
    if (a.size() > 3) {
        if (format == "fdi") throw ToolFailure{"image new fdi takes no size: a 2HD floppy is 1,261,568 bytes"};
        std::size_t used = 0;
        try {
            // stoi stops at the first character that is no digit, so "40MB" gives 40 with `used`
            // at 2. The word is 4 long, and the comparison below refuses it.
            megabytes = std::stoi(a[3], &used);
        } catch (const std::exception&) {
            // Words such as "abc" or "99999999999" make stoi throw; 0 then differs from their
            // length, and they get the same message as a size out of range.
            used = 0;
        }
        if (used != a[3].size() || megabytes < image::kMinHardDiskMegabytes || megabytes > image::kMaxHardDiskMegabytes)
            throw ToolFailure{"image new hdi wants a size in megabytes from " +
                              std::to_string(image::kMinHardDiskMegabytes) + " to " +
                              std::to_string(image::kMaxHardDiskMegabytes) + ", not '" + a[3] + "'"};
    }
    // Wrapped as a MemoryFile so that writeHostFile can take it as a source, just as it takes a
    // file of an image in getFile.
    MemoryFile content(format == "fdi" ? image::newFloppyImage() : image::newHardDiskImage(megabytes));
    std::string error;
    const ReplaceOutcome r = writeHostFile(a[2], content, true, error);
    if (r != ReplaceOutcome::Copied) throw ToolFailure{a[2] + ": " + error};
    return 0;
}

}  // namespace vexa
