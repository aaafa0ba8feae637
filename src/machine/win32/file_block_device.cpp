// The image file of the host as a block device. Windows' byte-range locks
// are mandatory even between two handles of one process, so the process
// holds one handle per file, shared by every drive on it; the write handle
// lets no other program open the file for writing while vexa has it, and a
// copy takes LockFileEx on the whole file while it runs.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <utility>

#include <map>
#include <mutex>

#include "machine/dos/image/block_device.h"
#include "machine/host_drives.h"
#include "machine/win32/file_replacement.h"
#include "machine/win32/wide_text.h"

namespace vexa::image {

namespace {

class FileDevice : public BlockDevice {
public:
    // nullptr, with `error` set, when the file cannot be opened for reading.
    static std::unique_ptr<FileDevice> open(const std::string& path, std::string& error, bool readOnly = false);

    // The file as the process holds it, shared by every device on it.
    struct Held;

    explicit FileDevice(std::shared_ptr<Held> held) : held_(std::move(held)) {}
    ~FileDevice() override;
    FileDevice(const FileDevice&) = delete;
    FileDevice& operator=(const FileDevice&) = delete;

    std::uint64_t size() const override;
    bool read(std::uint64_t offset, void* data, std::size_t n) override;
    bool write(std::uint64_t offset, const void* data, std::size_t n) override;
    bool flush() override;
    // Locks the whole file, without waiting: false when another process
    // holds a lock on it, or when it cannot be written (read-only, opened
    // for writing by another program).
    bool beginWrite() override;
    void endWrite() override;
    std::string failureReason() const override { return failure_; }
    bool holds(std::uint64_t, std::uint64_t) const override { return true; }
    // The volume's serial number and the file's index on it.
    std::pair<std::uint64_t, std::uint64_t> identity() const override;
    std::optional<ChangeStamp> stamp() const override;

private:
    bool failed(std::string why);
    std::shared_ptr<Held> held_;
    bool locked_ = false;
    std::string failure_;
};

struct FileDevice::Held {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::pair<std::uint64_t, std::uint64_t> id;
    std::string readOnly;      // why the file cannot be written, when it cannot
    int locks = 0;             // devices on it that hold the lock now
    std::uint64_t writes = 0;  // through this handle, which alone may write the file
    ~Held() {
        if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    }
};

using Held = FileDevice::Held;

// The files open in this process, by identity, while any device holds them.
std::mutex gOpenMutex;
std::map<std::pair<std::uint64_t, std::uint64_t>, std::weak_ptr<Held>> gOpen;

std::pair<std::uint64_t, std::uint64_t> identityOf(HANDLE h, BY_HANDLE_FILE_INFORMATION& info) {
    if (!::GetFileInformationByHandle(h, &info)) return {0, 0};
    return {info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

HANDLE openHandle(const std::wstring& path, DWORD access, DWORD share) {
    return ::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The handle for writing: without FILE_SHARE_WRITE, so that no other program
// writes the file while vexa may; INVALID_HANDLE_VALUE with `why` set when
// it cannot be had.
HANDLE openForWriting(const std::wstring& path, const BY_HANDLE_FILE_INFORMATION& info, std::string& why) {
    if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
        why = "the image file has no write permission (it is read-only)";
        return INVALID_HANDLE_VALUE;
    }
    HANDLE rw = openHandle(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ);
    if (rw == INVALID_HANDLE_VALUE) {
        const DWORD e = ::GetLastError();
        why = e == ERROR_SHARING_VIOLATION ? "the image file is open for writing in another program"
              : e == ERROR_WRITE_PROTECT   ? "the image file is on a read-only disk"
                                           : "the image file cannot be written (" + win32::errorText(e) + ")";
    }
    return rw;
}

std::unique_ptr<FileDevice> FileDevice::open(const std::string& path, std::string& error, bool readOnly) {
    const std::wstring name = win32::widePath(path);
    HANDLE h = openHandle(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = ::GetLastError();
        error =
            e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? "No such file or directory" : win32::errorText(e);
        return nullptr;
    }
    auto held = std::make_shared<Held>();
    held->handle = h;
    BY_HANDLE_FILE_INFORMATION info{};
    held->id = identityOf(h, info);
    if (::GetFileType(h) != FILE_TYPE_DISK || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = "not a regular file";
        return nullptr;
    }
    // Read alone, with no handle of its own for writing: nothing another
    // drive of this process holds is shared with it.
    if (readOnly) {
        held->readOnly = "the image file is opened only to be read";
        return std::make_unique<FileDevice>(held);
    }
    std::lock_guard lock(gOpenMutex);
    if (auto open = gOpen[held->id].lock()) return std::make_unique<FileDevice>(open);
    HANDLE rw = openForWriting(name, info, held->readOnly);
    BY_HANDLE_FILE_INFORMATION again{};
    if (rw != INVALID_HANDLE_VALUE && identityOf(rw, again) != held->id) {
        ::CloseHandle(rw);
        held->readOnly = "the image file was replaced while it was opened";
    } else if (rw != INVALID_HANDLE_VALUE) {
        ::CloseHandle(held->handle);
        held->handle = rw;
    }
    gOpen[held->id] = held;
    return std::make_unique<FileDevice>(held);
}

FileDevice::~FileDevice() { endWrite(); }

std::uint64_t FileDevice::size() const {
    LARGE_INTEGER n{};
    return ::GetFileSizeEx(held_->handle, &n) ? static_cast<std::uint64_t>(n.QuadPart) : 0;
}

std::pair<std::uint64_t, std::uint64_t> FileDevice::identity() const { return held_->id; }

std::optional<ChangeStamp> FileDevice::stamp() const {
    FILE_BASIC_INFO times{};
    LARGE_INTEGER n{};
    if (!::GetFileInformationByHandleEx(held_->handle, FileBasicInfo, &times, sizeof times) ||
        !::GetFileSizeEx(held_->handle, &n))
        return std::nullopt;
    const auto changed = static_cast<std::int64_t>(times.ChangeTime.QuadPart);
    if (held_->readOnly.empty())
        // No other program can write the file: its own writes tell every change.
        return ChangeStamp{held_->id.first, held_->id.second, static_cast<std::uint64_t>(n.QuadPart), changed,
                           static_cast<std::int64_t>(held_->writes)};
    // Another program may write it: its times tell, once a change in their
    // tick could no longer leave them as they are (two seconds covers FAT's).
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    const std::int64_t current =
        static_cast<std::int64_t>((std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime);
    const std::int64_t latest = std::max(changed, static_cast<std::int64_t>(times.LastWriteTime.QuadPart));
    if (current < latest + 2 * 10'000'000) return std::nullopt;
    return ChangeStamp{held_->id.first, held_->id.second, static_cast<std::uint64_t>(n.QuadPart), changed,
                       static_cast<std::int64_t>(times.LastWriteTime.QuadPart)};
}

bool FileDevice::read(std::uint64_t offset, void* data, std::size_t n) {
    return win32::readAt(held_->handle, offset, data, n);
}

bool FileDevice::failed(std::string why) {
    failure_ = std::move(why);
    return false;
}

bool FileDevice::write(std::uint64_t offset, const void* data, std::size_t n) {
    if (!locked_) return failed("the image file is not locked for writing");
    ::SetLastError(0);
    ++held_->writes;
    if (!win32::writeAt(held_->handle, offset, data, n)) {
        const DWORD e = ::GetLastError();
        return failed("the image file cannot be written (" +
                      (e == 0 ? std::string("short write") : win32::errorText(e)) + ")");
    }
    return true;
}

bool FileDevice::flush() {
    if (!::FlushFileBuffers(held_->handle))
        return failed("the image file cannot be flushed (" + win32::errorText(::GetLastError()) + ")");
    return true;
}

bool FileDevice::beginWrite() {
    if (!held_->readOnly.empty()) return failed(held_->readOnly);
    if (locked_) return true;
    if (held_->locks == 0) {
        OVERLAPPED whole{};
        if (!::LockFileEx(held_->handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                          &whole))
            return failed("the image is locked by another process");
    }
    ++held_->locks;
    locked_ = true;
    // Under the lock: the file may still be written (its read-only
    // attribute may have been set since it was opened).
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(held_->handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
        endWrite();
        return failed("the image file has no write permission (it is read-only)");
    }
    return true;
}

void FileDevice::endWrite() {
    if (!locked_) return;
    locked_ = false;
    if (--held_->locks > 0) return;
    OVERLAPPED whole{};
    ::UnlockFileEx(held_->handle, 0, MAXDWORD, MAXDWORD, &whole);
}

}  // namespace

std::unique_ptr<BlockDevice> openImageFile(const std::string& path, std::string& error, bool readOnly) {
    return FileDevice::open(path, error, readOnly);
}

}  // namespace vexa::image
