/*
 * Puts a copied file in place so that its name gets the new contents only once they are complete.
 * replaceHostFile drives it: the source is copied into a hidden temporary in the target's folder,
 * given attributes, flushed, closed and then renamed. The order matters, because the temporary is
 * opened without sharing and must be closed before it can be renamed or deleted. A temporary is
 * registered with holdTemporary while it exists and forgotten once moved or deleted. Separate
 * positioned reads and writes serve callers that hold a handle of their own.
 */
#include "machine/win32/file_replacement.h"

#include <atomic>
#include <vector>

#include "machine/host_os.h"
#include "machine/win32/ending_events.h"
#include "machine/win32/wide_text.h"

namespace vexa::win32 {

// Reads from the handle's current position and may return less than asked; 0 means the end and -1
// a failure, which is what copyData relies on.
std::ptrdiff_t HostFile::read(char* data, std::size_t size) {
    DWORD done = 0;
    // ReadFile counts in 32 bits, so a larger request is cut to 1 GiB; a plain cast would turn
    // exactly 4 GiB into 0.
    const DWORD ask = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    if (!::ReadFile(handle_, data, ask, &done, nullptr)) return -1;
    return static_cast<std::ptrdiff_t>(done);
}

// An empty file gives 0, a failed query no value, so the two stay apart.
std::optional<std::uint64_t> HostFile::size() const {
    LARGE_INTEGER n{};
    if (!::GetFileSizeEx(handle_, &n)) return std::nullopt;
    return static_cast<std::uint64_t>(n.QuadPart);
}

namespace {

ReplaceOutcome failureOf(DWORD error) {
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL || error == ERROR_FILE_TOO_LARGE
               ? ReplaceOutcome::DiskFull
               : ReplaceOutcome::CreationError;
}

// Loops because one call takes at most 1 GiB: 2.5 GiB goes out as 1, 1 and 0.5. A write that moves
// nothing counts as failure, else the loop would never end.
bool writeAll(HANDLE h, const char* data, std::size_t size) {
    while (size > 0) {
        DWORD done = 0;
        const DWORD ask = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        if (!::WriteFile(h, data, ask, &done, nullptr) || done == 0) return false;
        data += done;
        size -= done;
    }
    return true;
}

// Copies all of `source` into `out`: 0, or GetLastError's code (-1 when the source could not be read).
long copyData(DriveFile& source, HANDLE out) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const std::ptrdiff_t n = source.read(buffer.data(), buffer.size());
        if (n < 0) return -1;
        if (n == 0) return 0;
        if (!writeAll(out, buffer.data(), static_cast<std::size_t>(n))) return static_cast<long>(::GetLastError());
    }
}

// The attributes the file is to have in its place: the old file's, else none but the archive bit.
bool giveAttributes(HANDLE out, DWORD attributes) {
    // Read first so that the times in the same structure go back unchanged; setting the attributes
    // also drops the temporary's hidden bit.
    FILE_BASIC_INFO info{};
    if (!::GetFileInformationByHandleEx(out, FileBasicInfo, &info, sizeof info)) return false;
    info.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_ARCHIVE;
    return ::SetFileInformationByHandle(out, FileBasicInfo, &info, sizeof info) != 0;
}

// All `n` bytes at `offset`, through ReadFile or WriteFile, however many calls it takes.
bool moveAt(HANDLE h, std::uint64_t offset, char* p, std::size_t n, bool writing) {
    while (n > 0) {
        OVERLAPPED at{};
        // The offset travels in two halves: 6 GiB (0x180000000) becomes Offset 0x80000000 and
        // OffsetHigh 1.
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD done = 0;
        const DWORD ask = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
        // Reaching the end of the file before `n` bytes fails the whole call, though the bytes
        // already read stay in the buffer.
        if (!(writing ? ::WriteFile(h, p, ask, &done, &at) : ::ReadFile(h, p, ask, &done, &at)) || done == 0)
            return false;
        p += done, n -= done, offset += done;
    }
    return true;
}

}  // namespace

bool readAt(HANDLE h, std::uint64_t offset, void* data, std::size_t n) {
    return moveAt(h, offset, static_cast<char*>(data), n, false);
}

bool writeAt(HANDLE h, std::uint64_t offset, const void* data, std::size_t n) {
    return moveAt(h, offset, static_cast<char*>(const_cast<void*>(data)), n, true);
}

HANDLE createTemporary(const std::wstring& path, std::wstring& temporary) {
    static std::atomic<unsigned> counter{0};
    // The same folder keeps the later move a rename within one volume. Without a backslash, npos +
    // 1 wraps to 0 and the folder is empty.
    const std::wstring folder = path.substr(0, path.find_last_of(L'\\') + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = folder + L".vexa-copy-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                    std::to_wstring(counter++) + L".tmp";
        // Held from creation until the name is registered, so an ending event cannot fall between
        // the two and leave the file behind.
        SignalsHeld held;
        HANDLE h = ::CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            holdTemporary(temporary);
            return h;
        }
        // Only a taken name is worth another try, with the next counter value; other errors would
        // repeat.
        if (::GetLastError() != ERROR_FILE_EXISTS && ::GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    temporary.clear();
    return INVALID_HANDLE_VALUE;
}

void discardTemporary(const std::wstring& temporary) {
    SignalsHeld held;
    ::DeleteFileW(temporary.c_str());
    forgetTemporary(temporary);
}

bool moveIntoPlace(const std::wstring& temporary, const std::wstring& path, bool replace) {
    // Moving and forgetting count as one step for an ending event.
    SignalsHeld held;
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    const bool moved = ::MoveFileExW(temporary.c_str(), path.c_str(), flags) != 0;
    // Saved before DeleteFileW can overwrite it, and set again below for the caller to read.
    const DWORD cause = ::GetLastError();
    if (!moved) ::DeleteFileW(temporary.c_str());
    forgetTemporary(temporary);
    ::SetLastError(cause);
    return moved;
}

ReplaceOutcome replaceHostFile(const std::wstring& path, DriveFile& source, bool onlyNew, unsigned long& cause) {
    // With `onlyNew` there are no old attributes to carry over, so the lookup is skipped.
    const DWORD old = onlyNew ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(path.c_str());
    std::wstring temporary;
    HANDLE out = createTemporary(path, temporary);
    if (out == INVALID_HANDLE_VALUE) {
        cause = ::GetLastError();
        return failureOf(cause);
    }
    // Closes before deleting, since the open handle shares nothing. A negative error means the
    // source failed, and `cause` is then 0.
    auto abandon = [&](long error) {
        ::CloseHandle(out);
        discardTemporary(temporary);
        cause = error < 0 ? 0 : static_cast<unsigned long>(error);
        return error < 0 ? ReplaceOutcome::SourceUnreadable : failureOf(cause);
    };
    if (const long error = copyData(source, out); error != 0) return abandon(error);
    if (!giveAttributes(out, old == INVALID_FILE_ATTRIBUTES ? 0 : old) || !::FlushFileBuffers(out))
        return abandon(static_cast<long>(::GetLastError()));
    if (!::CloseHandle(out)) {
        cause = ::GetLastError();
        discardTemporary(temporary);
        return failureOf(cause);
    }
    // On failure moveIntoPlace has already deleted and forgotten the temporary, so nothing is
    // discarded here.
    if (!moveIntoPlace(temporary, path, !onlyNew)) {
        cause = ::GetLastError();
        // The name appeared while the copy ran; without the replace flag the move leaves that file
        // alone.
        if (onlyNew && (cause == ERROR_ALREADY_EXISTS || cause == ERROR_FILE_EXISTS)) return ReplaceOutcome::NameTaken;
        return failureOf(cause);
    }
    return ReplaceOutcome::Copied;
}

std::string replacementFailureText(ReplaceOutcome outcome, unsigned long cause) {
    if (outcome == ReplaceOutcome::SourceUnreadable) return "the source could not be read";
    const std::string text = cause ? errorText(cause) : "unknown error";
    // Chosen by the Windows code rather than the outcome, as CreationError covers several causes.
    switch (cause) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILE_TOO_LARGE: return "the disk is full (" + text + ")";
    case ERROR_WRITE_PROTECT: return "the folder is on a read-only disk";
    case ERROR_ACCESS_DENIED: return "no permission to write in its folder (" + text + ")";
    default: return "the host said: " + text;
    }
}

}  // namespace vexa::win32
