#include "machine/dos/image/archive_kind.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace vexa::image {

namespace {

bool startsWith(const unsigned char* head, std::size_t size, const char* magic, std::size_t length) {
    return size >= length && std::memcmp(head, magic, length) == 0;
}

}  // namespace

std::string archiveKind(const unsigned char* head, std::size_t size) {
    // A ZIP's first local header, or the end record of an empty one, or the
    // mark of one split into parts.
    for (const char* zip : {"PK\x03\x04", "PK\x05\x06", "PK\x07\x08"})
        if (startsWith(head, size, zip, 4)) return "ZIP";
    if (startsWith(head, size, "7z\xBC\xAF\x27\x1C", 6)) return "7z";
    // RAR 1.5 to 4 ("Rar!" 1A 07 00) and RAR 5 ("Rar!" 1A 07 01 00).
    if (startsWith(head, size, "Rar!\x1A\x07\x00", 7) || startsWith(head, size, "Rar!\x1A\x07\x01\x00", 8))
        return "RAR";
    // LZH: the header's size and sum, then its method, "-lh5-", "-lzs-" and the like.
    if (size >= 7 && head[2] == '-' && head[3] == 'l' && (head[4] == 'h' || head[4] == 'z') && head[6] == '-' &&
        std::isalnum(head[5]))
        return "LZH";
    return {};
}

std::string archiveKind(BlockDevice& file) {
    unsigned char head[8] = {};
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof head, file.size()));
    return file.read(0, head, n) ? archiveKind(head, n) : std::string();
}

}  // namespace vexa::image
