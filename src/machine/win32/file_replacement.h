// Host files replaced or made crash-safely: the bytes written beside the
// destination under a hidden temporary name (removed if the run is ended
// meanwhile), flushed with FlushFileBuffers, then moved into place by
// MoveFileExW with MOVEFILE_WRITE_THROUGH, over the old file with
// MOVEFILE_REPLACE_EXISTING, or, for a new file, only while no file has the
// name (MoveFileExW without it fails when the name is taken).
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "machine/dos/drive.h"

namespace vexa::win32 {

// A regular host file open for reading.
class HostFile : public DriveFile {
public:
    explicit HostFile(HANDLE handle) : handle_(handle) {}
    ~HostFile() override { ::CloseHandle(handle_); }
    HostFile(const HostFile&) = delete;
    HostFile& operator=(const HostFile&) = delete;
    std::ptrdiff_t read(char* data, std::size_t size) override;
    std::optional<std::uint64_t> size() const override;

private:
    HANDLE handle_;
};

// All `n` bytes at `offset` of the file `h`, read into `data` or written
// from it; false, with GetLastError set, when they cannot all be moved.
bool readAt(HANDLE h, std::uint64_t offset, void* data, std::size_t n);
bool writeAt(HANDLE h, std::uint64_t offset, const void* data, std::size_t n);

// The temporary file beside `path`, made exclusively and hidden; its name in
// `temporary`. INVALID_HANDLE_VALUE, with GetLastError set, when it cannot be.
HANDLE createTemporary(const std::wstring& path, std::wstring& temporary);

// Removes the temporary file `temporary` (closed).
void discardTemporary(const std::wstring& temporary);

// Gives the temporary file `temporary` (closed) the name `path`: over the
// file there with `replace`, else only where none is. The temporary is gone
// either way; false with GetLastError set.
bool moveIntoPlace(const std::wstring& temporary, const std::wstring& path, bool replace);

// Makes `path` hold all of `source`'s bytes: over the file there, keeping its
// attributes, or with `onlyNew` only where none is (NameTaken else). `cause`
// is GetLastError's code of a failure, 0 when the source could not be read.
ReplaceOutcome replaceHostFile(const std::wstring& path, DriveFile& source, bool onlyNew, unsigned long& cause);

// What stopped a replacement, in the user's terms, from its outcome and `cause`.
std::string replacementFailureText(ReplaceOutcome outcome, unsigned long cause);

}  // namespace vexa::win32
