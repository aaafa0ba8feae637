#include "host/image_tool_paths.h"

#include <vector>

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

ToolDrive openToolDrive(const std::string& given) {
    ToolDrive o;
    std::vector<image::ImageDrive*> images;
    std::string error;
    const std::unique_ptr<Port> port = nativePort();
    o.drive = openHostDrive(*port, given, images, o.origin, error);
    if (!o.drive) throw ToolFailure{error};
    return o;
}

DrivePath toolDosPath(const std::string& given, const std::string& drive) {
    Bytes text = utf8ToCp932(given);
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
    table.setCurrentDrive('A');
    const auto at = table.locate(text);
    if (!at) throw ToolFailure{given + ": no DOS path (a colon past the drive letter, or a NUL)"};
    return at->path;
}

std::string shownPath(const DrivePath& path) { return dosPathText('A', path); }

std::string reasonOr(const Drive& drive, const std::string& otherwise) {
    const std::string r = drive.failureReason();
    return r.empty() ? otherwise : r;
}

std::unique_ptr<DriveFile> openToolFile(Drive& drive, const DrivePath& path, const std::string& given) {
    const DriveEntry e = drive.look(path);
    if (e.kind == EntryKind::Missing) {
        // A backslash typed without quotes never reaches vexa: a path
        // without any separator may have lost one to the shell.
        const bool separated = given.find_first_of("\\/") != std::string::npos;
        throw ToolFailure{
            shownPath(path) + ": there is no such file" +
            (separated
                 ? ""
                 : " (a DOS path with a backslash must be quoted in the shell, which takes an unquoted one away)")};
    }
    if (e.kind != EntryKind::File) throw ToolFailure{shownPath(path) + ": it is no file"};
    auto file = drive.openRead(path);
    if (!file) throw ToolFailure{shownPath(path) + ": " + reasonOr(drive, "it cannot be read")};
    return file;
}

}  // namespace vexa
