// PNG files without a compression library: the browser's build has no
// libpng. The image data goes in stored (uncompressed) deflate blocks, which
// every PNG reader takes; only the node build for tests writes dumps at all.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "host/host_path.h"
#include "host/png_file.h"

namespace vexa {

namespace {

// Entry n is the byte n after eight shift steps with the reflected polynomial: 128 shifts down to
// 1 in seven steps, and the eighth gives 0xEDB88320.
std::array<uint32_t, 256> crcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

uint32_t crc32(const std::string& bytes) {
    static const std::array<uint32_t, 256> table = crcTable();
    uint32_t c = 0xFFFFFFFFu;
    for (const char b : bytes) c = table[(c ^ static_cast<uint8_t>(b)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Most significant byte first, as PNG and the zlib checksum need: 640 goes out as 00 00 02 80.
void putU32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// The length counts the data alone, while the CRC covers the type and the data.
void chunk(std::string& png, const char* type, const std::string& data) {
    putU32(png, static_cast<uint32_t>(data.size()));
    const std::string typed = type + data;
    png += typed;
    putU32(png, crc32(typed));
}

// A zlib stream of stored blocks.
std::string stored(const std::string& raw) {
    std::string z = "\x78\x01";
    // A stored block's length field has 16 bits, so longer data is split: 768400 bytes make twelve
    // blocks.
    constexpr std::size_t kBlock = 65535;
    std::size_t at = 0;
    // The test comes last so that empty input still gets its one final block.
    do {
        const std::size_t n = std::min(kBlock, raw.size() - at);
        // 1 marks the last block; the length follows low byte first, then its complement.
        z += static_cast<char>(at + n == raw.size() ? 1 : 0);
        z += static_cast<char>(n & 0xFF);
        z += static_cast<char>(n >> 8);
        z += static_cast<char>(~n & 0xFF);
        z += static_cast<char>((~n >> 8) & 0xFF);
        z.append(raw, at, n);
        at += n;
    } while (at < raw.size());
    // Adler-32 over the raw bytes, without the block headers; reducing at each step keeps both
    // sums within 16 bits.
    uint32_t a = 1, b = 0;
    for (const char c : raw) {
        a = (a + static_cast<uint8_t>(c)) % 65521;
        b = (b + a) % 65521;
    }
    putU32(z, b << 16 | a);
    return z;
}

}  // namespace

// A null `palette` means RGB triples; otherwise it must hold 48 bytes and `data` one index below
// 16 per pixel. `data` must hold `height` full rows, as its size is not checked.
bool writePngFile(const std::string& path, int width, int height, const uint8_t* palette,
                  const std::vector<uint8_t>& data, std::string& error) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * (palette ? 1 : 3);
    std::string header;
    putU32(header, static_cast<uint32_t>(width));
    putU32(header, static_cast<uint32_t>(height));
    // The explicit length 5 keeps the zero bytes, which would otherwise end the literal.
    header += palette ? std::string("\x08\x03\x00\x00\x00", 5) : std::string("\x08\x02\x00\x00\x00", 5);
    std::string raw;
    raw.reserve((rowBytes + 1) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        raw += '\0';  // no filter
        raw.append(reinterpret_cast<const char*>(data.data()) + y * rowBytes, rowBytes);
    }
    std::string png = "\x89PNG\r\n\x1a\n";
    chunk(png, "IHDR", header);
    if (palette) chunk(png, "PLTE", std::string(reinterpret_cast<const char*>(palette), 16 * 3));
    chunk(png, "IDAT", stored(raw));
    chunk(png, "IEND", "");
    std::ofstream out(hostPath(path), std::ios::binary | std::ios::trunc);
    out.write(png.data(), static_cast<std::streamsize>(png.size()));
    out.flush();
    // Checked after the flush, this catches a failed open as well as a failed write.
    if (!out) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace vexa
