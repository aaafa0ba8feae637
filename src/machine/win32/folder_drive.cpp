// Host folders as drives: not yet on Windows, where a folder serves only as
// the place of the backups, a drive that takes new files in its root.
#include <windows.h>

#include "machine/dos/drive.h"
#include "machine/host_drives.h"
#include "machine/sjis.h"
#include "machine/win32/file_replacement.h"
#include "machine/win32/wide_text.h"

namespace vexa {

namespace {

// Below the root only paths of one name count: look finds nothing at a deeper path and create
// refuses it. Both replace and create set reason_ anew on each call, so failureReason speaks for
// the latest of them.
class BackupFolder final : public Drive {
public:
    explicit BackupFolder(std::wstring folder, std::string readOnly)
        : folder_(std::move(folder)), readOnly_(std::move(readOnly)) {}

    DriveEntry look(const DrivePath& path) override {
        DriveEntry e;
        if (path.empty()) {
            e.kind = EntryKind::Directory;
            return e;
        }
        const DWORD a = path.size() == 1 ? ::GetFileAttributesW(hostName(path).c_str()) : INVALID_FILE_ATTRIBUTES;
        if (a == INVALID_FILE_ATTRIBUTES) return e;
        e.kind = a & FILE_ATTRIBUTE_DIRECTORY ? EntryKind::Directory : EntryKind::File;
        e.name = path.back();
        return e;
    }
    std::unique_ptr<DriveFile> openRead(const DrivePath&) override { return nullptr; }
    ReplaceOutcome replace(const DrivePath&, DriveFile&) override {
        reason_ = "a folder on Windows takes new files only";
        return ReplaceOutcome::CreationError;
    }
    ReplaceOutcome create(const DrivePath& path, DriveFile& source) override {
        // An empty readOnly_ permits writing; any other text refuses it and is the reason
        // reported. Assigning it first also clears what an earlier call left.
        reason_ = readOnly_;
        if (!readOnly_.empty() || path.size() != 1) return ReplaceOutcome::CreationError;
        unsigned long cause = 0;
        const ReplaceOutcome outcome = win32::replaceHostFile(hostName(path), source, true, cause);
        if (outcome != ReplaceOutcome::Copied && outcome != ReplaceOutcome::NameTaken)
            reason_ = win32::replacementFailureText(outcome, cause);
        return outcome;
    }
    std::string failureReason() const override { return reason_; }

private:
    std::wstring hostName(const DrivePath& path) const {
        // path must not be empty; look and create test for exactly one name before they call.
        return folder_ + L"\\" + win32::wide(cp932ToHostName(path.back()));
    }
    std::wstring folder_;
    std::string readOnly_, reason_;
};

}  // namespace

std::unique_ptr<Drive> openFolderDrive(const std::string& dir, std::string& error, const std::string& readOnly) {
    // The trim below stops at 7 characters, the length of `\\?\C:\`, so a drive's root keeps the
    // backslash that makes it a directory, while `\\?\C:\bak\` becomes `\\?\C:\bak`.
    std::wstring folder = win32::widePath(dir);
    while (folder.size() > 7 && folder.back() == L'\\') folder.pop_back();
    const DWORD a = ::GetFileAttributesW(folder.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) {
        // A path that exists but is no directory leaves no system error to quote, so
        // ERROR_DIRECTORY supplies the words.
        error = dir + " cannot be opened as a directory (" +
                win32::errorText(a == INVALID_FILE_ATTRIBUTES ? ::GetLastError() : ERROR_DIRECTORY) + ")";
        return nullptr;
    }
    return std::make_unique<BackupFolder>(folder, readOnly);
}

}  // namespace vexa
