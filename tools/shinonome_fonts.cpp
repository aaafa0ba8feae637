/*
 * Loads two bitmap fonts, one 16 and one 8 dots wide, and turns single character codes into 16-row
 * dot patterns. Each font file is found in the given directory, read whole, inflated if it ends in
 * .gz, and opened by FreeType from memory; a failure on the way throws. A request then goes to the
 * matching font, which looks up the code, has FreeType draw the glyph and copies its dots into a
 * fixed cell. Both fonts share one FreeType library, which must outlive them, and each rendering
 * overwrites its face's glyph slot.
 */
#include "shinonome_fonts.h"

#include <filesystem>
#include <fstream>
#include <new>
#include <stdexcept>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <libdeflate.h>

namespace vexa::tools {

namespace {

constexpr int kCellHeight = 16;

std::string freeTypeError(FT_Error error) {
    // FT_Error_String gives null when FreeType is built without its error texts, so the number
    // stands in.
    const char* text = FT_Error_String(error);
    return text ? text : "FreeType error " + std::to_string(error);
}

// FreeType's own gzip stream re-inflates from the top on every backward seek
// (about a millisecond a glyph); the whole file inflated once costs nothing.
std::vector<FT_Byte> readFontFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::error_code ec;
    const auto fileSize = std::filesystem::file_size(path, ec);
    // When file_size fails it returns the largest value of its type, so ec is checked before that
    // becomes an allocation.
    std::vector<FT_Byte> bytes(ec ? 0 : fileSize);
    if (!in || ec || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        throw std::runtime_error("cannot read the font file " + path.string());
    if (path.extension() != ".gz") return bytes;

    // A gzip header takes at least 10 bytes and the trailer 8; the check also keeps the reads from
    // the end below inside the buffer.
    if (bytes.size() < 18) throw std::runtime_error("the font file " + path.string() + " is damaged");
    // The gzip trailer ends with the inflated size (modulo 2^32, ample here).
    const std::size_t n = bytes.size();
    // Lowest byte first: a trailer ending in 00 10 00 00 means 4096 bytes.
    const std::size_t size = std::size_t(bytes[n - 4]) | std::size_t(bytes[n - 3]) << 8 |
                             std::size_t(bytes[n - 2]) << 16 | std::size_t(bytes[n - 1]) << 24;
    std::vector<FT_Byte> inflated(size);
    libdeflate_decompressor* const inflater = libdeflate_alloc_decompressor();
    if (!inflater) throw std::bad_alloc();
    std::size_t length = 0;
    const libdeflate_result result =
        libdeflate_gzip_decompress(inflater, bytes.data(), n, inflated.data(), inflated.size(), &length);
    libdeflate_free_decompressor(inflater);
    // Because a length pointer is passed, output shorter than the buffer can still count as
    // success, so the length is compared as well.
    if (result != LIBDEFLATE_SUCCESS || length != size)
        throw std::runtime_error("cannot inflate the font file " + path.string() + ": it is damaged");
    return inflated;
}

std::filesystem::path findFont(const std::filesystem::path& directory, const std::string& name) {
    for (const char* suffix : {".pcf.gz", ".pcf"}) {
        const auto candidate = directory / (name + suffix);
        // With ec, a candidate that cannot be examined counts as absent and the search goes on
        // instead of throwing.
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    }
    throw std::runtime_error("the Shinonome font " + name + ".pcf.gz is not in " + directory.string() +
                             " (Debian's xfonts-shinonome installs it in /usr/share/fonts/X11/misc)");
}

// One bitmap font held in memory.
class BitmapFont {
public:
    // Members are initialised in the order they are declared, so path_ must stay ahead of bytes_,
    // which is read from it.
    BitmapFont(FT_Library library, const std::filesystem::path& path, int width)
        : path_(path), bytes_(readFontFile(path_)), width_(width) {
        FT_Error error = FT_New_Memory_Face(library, bytes_.data(), static_cast<FT_Long>(bytes_.size()), 0, &face_);
        if (error) throw std::runtime_error("cannot open " + path_.string() + ": " + freeTypeError(error));
        // PCF fonts of a non-Unicode registry expose one charmap of the raw
        // encoding (JIS codes, JIS X 0201 bytes) that FreeType leaves unselected.
        if (face_->num_charmaps < 1 || face_->num_fixed_sizes < 1 || FT_Set_Charmap(face_, face_->charmaps[0]) ||
            FT_Select_Size(face_, 0)) {
            // The destructor does not run when the constructor throws, so the face is released by
            // hand.
            FT_Done_Face(face_);
            throw std::runtime_error(path_.string() + " is not a usable bitmap font");
        }
        // FreeType gives the ascender in 64ths of a pixel: 896 becomes 14.
        ascent_ = static_cast<int>(face_->size->metrics.ascender >> 6);
    }
    ~BitmapFont() { FT_Done_Face(face_); }
    BitmapFont(const BitmapFont&) = delete;
    BitmapFont& operator=(const BitmapFont&) = delete;

    Glyph render(FT_ULong code) const {
        Glyph glyph{static_cast<uint8_t>(width_), {}};
        const FT_UInt index = FT_Get_Char_Index(face_, code);
        if (index == 0) return glyph;  // glyph 0 is the font's default character, not this code
        if (FT_Load_Glyph(face_, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO)) {
            throw std::runtime_error("cannot render glyph " + std::to_string(code) + " of " + path_.string());
        }
        const FT_GlyphSlot slot = face_->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        // bitmap_top counts upwards from the baseline, cell rows downwards from the top: with an
        // ascent of 14 and a bitmap_top of 12, the first bitmap row lands in cell row 2. Dots
        // outside the cell are dropped below, which keeps the index into glyph.rows in range.
        const int top = ascent_ - slot->bitmap_top;
        for (unsigned r = 0; r < bitmap.rows; ++r) {
            const int y = top + static_cast<int>(r);
            if (y < 0 || y >= kCellHeight) continue;
            // pitch is a signed byte count, so the row number is made signed before multiplying.
            const unsigned char* row = bitmap.buffer + static_cast<std::ptrdiff_t>(r) * bitmap.pitch;
            for (unsigned c = 0; c < bitmap.width; ++c) {
                const int x = slot->bitmap_left + static_cast<int>(c);
                if (x < 0 || x >= width_) continue;
                // Monochrome rows hold eight dots a byte, leftmost in the top bit: dot 10 is bit 5
                // of byte 1. Other bitmaps are read as one byte a dot, set from 0x80 up.
                const bool on =
                    bitmap.pixel_mode == FT_PIXEL_MODE_MONO ? (row[c / 8] >> (7 - c % 8)) & 1 : row[c] >= 0x80;
                // The leftmost dot is bit 15 whatever the width: x = 3 sets 0x1000, and an 8-wide
                // glyph uses only the upper byte.
                if (on) glyph.rows[static_cast<std::size_t>(y)] |= static_cast<uint16_t>(0x8000u >> x);
            }
        }
        return glyph;
    }

private:
    std::filesystem::path path_;
    std::vector<FT_Byte> bytes_;  // the face reads from here for its whole life
    int width_;
    FT_Face face_ = nullptr;
    int ascent_ = 0;
};

class FreeTypeLibrary {
public:
    FreeTypeLibrary() {
        if (FT_Init_FreeType(&library_)) throw std::runtime_error("cannot start FreeType");
    }
    ~FreeTypeLibrary() { FT_Done_FreeType(library_); }
    FreeTypeLibrary(const FreeTypeLibrary&) = delete;
    FreeTypeLibrary& operator=(const FreeTypeLibrary&) = delete;
    FT_Library get() const { return library_; }

private:
    FT_Library library_ = nullptr;
};

}  // namespace

struct ShinonomeFonts::Faces {
    explicit Faces(const std::filesystem::path& directory)
        : kanji(library.get(), findFont(directory, "shnmk16"), 16),
          half(library.get(), findFont(directory, "shnm8x16r"), 8) {}
    FreeTypeLibrary library;  // declared first: the faces must go before it
    BitmapFont kanji;
    BitmapFont half;
};

ShinonomeFonts::ShinonomeFonts(const std::string& directory) : faces_(std::make_unique<Faces>(directory)) {}

// Defined here, where Faces is complete, because unique_ptr needs the full type to delete it.
ShinonomeFonts::~ShinonomeFonts() = default;

Glyph ShinonomeFonts::kanji(uint16_t jisCode) const { return faces_->kanji.render(jisCode); }

Glyph ShinonomeFonts::halfWidth(uint8_t byte) const { return faces_->half.render(byte); }

}  // namespace vexa::tools
