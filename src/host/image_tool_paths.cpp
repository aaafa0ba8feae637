/*
 * Turns the words of an image command into an open drive, a folded DOS path and an open file, and
 * makes the lines said when one of these fails. The drive is opened through the native port, while
 * a path is folded by a drive table over an empty drive, so working out a path never touches the
 * medium. openToolFile joins the parts: it looks a path up before opening it, and takes the words
 * of a refusal from nothingThere and reasonOr. Failures leave as a thrown ToolFailure.
 */
#include "host/image_tool_paths.h"

#include <cstdio>
#include <utility>

#include "host/drive_opening.h"
#include "host/native_port.h"
#include "machine/dos/dos_failures.h"
#include "machine/dos/dos_names.h"
#include "machine/dos/drive_table.h"
#include "machine/sjis.h"

namespace vexa {

namespace {

// A drive that holds nothing, for the drive table to fold a path on before
// any drive is opened.
class NoDrive : public Drive {
public:
    DriveEntry look(const DrivePath&) override { return {}; }
    std::unique_ptr<DriveFile> openRead(const DrivePath&) override { return nullptr; }
    ReplaceOutcome replace(const DrivePath&, DriveFile&) override { return ReplaceOutcome::CreationError; }
};

}  // namespace

std::vector<std::string> wordsWithout(const std::vector<std::string>& words, const std::string& flag, bool& given) {
    given = false;
    std::vector<std::string> rest;
    // Starts at 1 because words[0] is the command's own name: {"get", "-r", "a.hdi"} without "-r"
    // gives {"a.hdi"}.
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (words[i] == flag) given = true;
        else rest.push_back(words[i]);
    }
    return rest;
}

ToolDrive openToolDrive(const std::string& given, bool readOnly) {
    ToolDrive o;
    std::vector<image::ImageDrive*> images;
    std::string error;
    const std::unique_ptr<NativePort> port = nativePort();
    // NativePort::openImage passes this flag on as it opens an image, so it has to be set before
    // openHostDrive runs.
    port->readOnly = readOnly;
    o.drive = openHostDrive(*port, given, images, o.origin, error);
    if (!o.drive) throw ToolFailure{error};
    return o;
}

DrivePath toolDosPath(const std::string& given, const std::string& drive) {
    Bytes text = utf8ToCp932(given);
    // "a:\X" goes on as "\X". "B:\X" on "disk.hdi@1" is refused with "disk.hdi@N" in the line;
    // where the word has no '@', rfind gives npos and the whole word is kept.
    if (text.size() >= 2 && text[1] == ':') {
        // The tool's one drive is A:. A second letter most likely meant a
        // second partition, which the image's own word picks.
        if (upperAscii(text[0]) != 'A')
            throw ToolFailure{given + ": the tool's one drive is A: (for another partition of an image, give it as " +
                              drive.substr(0, drive.rfind('@')) + "@N, N from 1)"};
        text.erase(0, 2);
    }
    DriveTable table;
    table.mount('A', std::make_unique<NoDrive>());
    // The letter has been taken off by now, so the path is resolved on the current drive: A: must
    // be both mounted and current.
    table.setCurrentDrive('A');
    const auto at = table.locate(text);
    if (!at) throw ToolFailure{given + ": no DOS path (a colon past the drive letter, or a NUL)"};
    return at->path;
}

std::string shownPath(const DrivePath& path) { return dosPathText('A', path); }

std::string entryLine(const DriveEntry& e) {
    std::string attributes;
    // The order is fixed and a clear bit shows as a dash: attributes 0x21 give "-R--A".
    for (const auto& [bit, letter] : {std::pair{0x10, 'D'}, {0x01, 'R'}, {0x02, 'H'}, {0x04, 'S'}, {0x20, 'A'}})
        attributes += e.attributes & bit ? letter : '-';
    // Twelve columns, as wide as the padded <DIR> below; the 20 digits of the largest 64-bit size
    // and the NUL still fit.
    char size[24];
    std::snprintf(size, sizeof size, "%12llu", static_cast<unsigned long long>(e.size));
    return attributes + ' ' + (e.kind == EntryKind::Directory ? "       <DIR>" : size) + ' ' +
           dosStampText({e.date, e.time}) + ' ' + cp932ToUtf8(e.name, true) + '\n';
}

std::string reasonOr(const Drive& drive, const std::string& otherwise) {
    const std::string r = drive.failureReason();
    return r.empty() ? otherwise : r;
}

std::string nothingThere(const DrivePath& path, const std::string& given, const std::string& what) {
    // A backslash typed without quotes never reaches vexa: a path without
    // any separator may have lost one to the shell.
    const bool separated = given.find_first_of("\\/") != std::string::npos;
    return shownPath(path) + ": there is no such " + what +
           (separated ? ""
                      : " (a DOS path with a backslash must be quoted in the shell, which takes an unquoted one away)");
}

std::unique_ptr<DriveFile> openToolFile(Drive& drive, const DrivePath& path, const std::string& given) {
    const DriveEntry e = drive.look(path);
    if (e.kind == EntryKind::Missing) throw ToolFailure{nothingThere(path, given, "file")};
    if (e.kind != EntryKind::File) throw ToolFailure{shownPath(path) + ": it is no file"};
    auto file = drive.openRead(path);
    if (!file) throw ToolFailure{shownPath(path) + ": " + reasonOr(drive, "it cannot be read")};
    return file;
}

}  // namespace vexa
