// The archives disk images are handed around in, known by their first
// bytes as images are known by their content: a ZIP given as an image is
// told as a ZIP to unpack, not as an image of no known format.
#pragma once

#include <cstddef>
#include <string>

#include "machine/dos/image/block_device.h"

namespace vexa::image {

// "ZIP", "LZH", "7z" or "RAR" when the `size` bytes at `head` (a file's
// first, of which eight are enough) begin such an archive; empty otherwise.
std::string archiveKind(const unsigned char* head, std::size_t size);
// The same of the first bytes of `file`.
std::string archiveKind(BlockDevice& file);

}  // namespace vexa::image
