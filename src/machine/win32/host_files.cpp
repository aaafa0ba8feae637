// Host files named by a host path exactly as given, for the image tool's
// host side, and new files made whole or not at all (image convert's OUT).
#include <windows.h>

#include "machine/dos/image/block_device.h"
#include "machine/host_drives.h"
#include "machine/win32/file_replacement.h"
#include "machine/win32/wide_text.h"

namespace vexa {

namespace {

using win32::widePath;

std::string kindOf(DWORD attributes) {
    return attributes & FILE_ATTRIBUTE_DIRECTORY ? "it is a folder" : "it is no regular file";
}

bool missing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// A new file written under a hidden name beside its own, moved into place by commit.
class NewFileBeside final : public NewFile {
public:
    NewFileBeside(HANDLE handle, std::wstring path, std::wstring temporary)
        : handle_(handle), path_(std::move(path)), temporary_(std::move(temporary)) {}
    // The handle goes first because discardTemporary wants the file closed. Once commit has
    // reached its move, both steps are skipped.
    ~NewFileBeside() override {
        if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
        if (!committed_) win32::discardTemporary(temporary_);
    }
    NewFileBeside(const NewFileBeside&) = delete;
    NewFileBeside& operator=(const NewFileBeside&) = delete;

    // A failed query also reads as 0.
    std::uint64_t size() const override {
        LARGE_INTEGER n{};
        return ::GetFileSizeEx(handle_, &n) ? static_cast<std::uint64_t>(n.QuadPart) : 0;
    }
    bool read(std::uint64_t offset, void* data, std::size_t n) override {
        return win32::readAt(handle_, offset, data, n);
    }
    bool write(std::uint64_t offset, const void* data, std::size_t n) override {
        // failed runs only when writeAt returns false, while GetLastError still holds its code,
        // and its own false becomes the result.
        return win32::writeAt(handle_, offset, data, n) || failed("it cannot be written");
    }
    bool flush() override { return ::FlushFileBuffers(handle_) || failed("it cannot be flushed"); }
    std::string failureReason() const override { return failure_; }
    // The order is fixed: the attributes and the flush need the open handle, the move needs it
    // closed. Once closed, the handle is gone for good, so a failed move cannot be tried again.
    bool commit() override {
        // Read first so that the timestamps are written back as they were and the attributes alone
        // change.
        FILE_BASIC_INFO info{};
        if (!::GetFileInformationByHandleEx(handle_, FileBasicInfo, &info, sizeof info))
            return failed("it cannot be named");
        // Replaces the whole attribute set, which drops the hidden mark the temporary was made
        // with.
        info.FileAttributes = FILE_ATTRIBUTE_ARCHIVE;
        if (!::SetFileInformationByHandle(handle_, FileBasicInfo, &info, sizeof info) || !flush())
            return failed("it cannot be flushed");
        ::CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE));
        // Set before the move, whatever its result: moveIntoPlace disposes of the temporary on
        // failure too, so the destructor must leave that name alone.
        committed_ = true;
        if (win32::moveIntoPlace(temporary_, path_, false)) return true;
        const DWORD e = ::GetLastError();
        failure_ = e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS
                       ? "another file took its name meanwhile, and is left as it is"
                       : "it cannot be given its name (" + win32::errorText(e) + ")";
        return false;
    }

private:
    bool failed(const char* what) {
        failure_ = std::string(what) + " (" + win32::errorText(::GetLastError()) + ")";
        return false;
    }
    HANDLE handle_;
    std::wstring path_, temporary_;
    bool committed_ = false;
    std::string failure_;
};

}  // namespace

std::unique_ptr<DriveFile> openHostFile(const std::string& path, std::string& error) {
    // FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened too, so that it is recognised below and
    // named as a folder instead of failing here with an access error.
    HANDLE h = ::CreateFileW(widePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = ::GetLastError();
        error = missing(e) ? "there is no such file" : "it cannot be opened (" + win32::errorText(e) + ")";
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    // A pipe or console stops at the first test with info still zero, hence "it is no regular
    // file"; a folder passes as FILE_TYPE_DISK and is caught by its attribute.
    if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = kindOf(info.dwFileAttributes);
        ::CloseHandle(h);
        return nullptr;
    }
    return std::make_unique<win32::HostFile>(h);
}

// The checks ahead of replaceHostFile give a precise reason early; they reserve nothing, so its
// own outcome still decides.
ReplaceOutcome writeHostFile(const std::string& given, DriveFile& source, bool fresh, std::string& error) {
    if (given.empty() || given.back() == '/' || given.back() == '\\') {
        error = "it names a folder, not a file";
        return ReplaceOutcome::CreationError;
    }
    const std::wstring path = widePath(given);
    const std::wstring folder = path.substr(0, path.find_last_of(L'\\'));
    const DWORD folderAttributes = ::GetFileAttributesW(folder.c_str());
    if (folderAttributes == INVALID_FILE_ATTRIBUTES || !(folderAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // Shown as the user typed it: `out/a.img` gives `out`, and a bare `a.img` gives `.`.
        const std::string shown =
            given.find_last_of("/\\") == std::string::npos ? "." : given.substr(0, given.find_last_of("/\\"));
        error = "its folder " + shown + " does not exist";
        return ReplaceOutcome::CreationError;
    }
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        // With fresh, whatever has the name is refused, a folder included, before its kind is
        // looked at.
        if (fresh) {
            error = "it exists already";
            return ReplaceOutcome::CreationError;
        }
        if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) {
            error = kindOf(attributes);
            return ReplaceOutcome::CreationError;
        }
        if (attributes & FILE_ATTRIBUTE_READONLY) {
            error = "it is read-only (no write permission for anyone)";
            return ReplaceOutcome::CreationError;
        }
    }
    unsigned long cause = 0;
    // fresh goes along as onlyNew, so a file that turns up after the check above comes back as
    // NameTaken, with the same words.
    const ReplaceOutcome outcome = win32::replaceHostFile(path, source, fresh, cause);
    if (outcome == ReplaceOutcome::NameTaken) error = "it exists already";
    else if (outcome != ReplaceOutcome::Copied) error = win32::replacementFailureText(outcome, cause);
    return outcome;
}

// Nothing appears under the final name until commit; until then the bytes live in the temporary,
// which the returned object owns.
std::unique_ptr<NewFile> NewFile::create(const std::string& given, std::string& error) {
    const std::wstring path = win32::widePath(given);
    const std::wstring name = path.substr(path.find_last_of(L'\\') + 1);
    // widePath folds `.` and `..` except in a path already given with the `\\?\` prefix, where
    // they would otherwise pass as file names.
    if (given.empty() || given.back() == '/' || given.back() == '\\' || name == L"." || name == L"..") {
        error = "it names a folder, not a file";
        return nullptr;
    }
    if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
        error = "it exists already (vexa makes a new file only, never over one)";
        return nullptr;
    }
    std::wstring temporary;
    HANDLE h = win32::createTemporary(path, temporary);
    if (h == INVALID_HANDLE_VALUE) {
        // The new file itself is expected to be absent, so either missing code points to its
        // folder.
        const DWORD e = ::GetLastError();
        error = missing(e) ? "its folder cannot be opened (No such file or directory)"
                           : "its folder cannot take a new file (" + win32::errorText(e) + ")";
        return nullptr;
    }
    return std::make_unique<NewFileBeside>(h, path, temporary);
}

// Whole trees (get -r, put -r) are not copied on Windows yet: a host
// folder walked without following a junction or a link below it wants
// handles opened relative to their folder, which is still to be written.
std::unique_ptr<HostFolder> HostFolder::open(const std::string&, bool, std::string& error) {
    error = "a whole folder is not copied on Windows yet (copy its files one at a time)";
    return nullptr;
}

}  // namespace vexa
