#include "machine/pc98/char_generator.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <libdeflate.h>

namespace vexa {

namespace {

constexpr int kCellHeight = 16;

// Rows 0x29 to 0x2B hold the half-width cells that one-byte characters are
// mapped to, and 0x287E is the half-width space.
bool isHalfWidthCell(uint16_t jisCode) {
    const int row = jisCode >> 8;
    return jisCode == 0x287E || (row >= 0x29 && row <= 0x2B);
}

// The one-byte character whose pattern a half-width cell shows, or -1.
int byteOfHalfWidthCell(uint16_t jisCode) {
    const int row = jisCode >> 8;
    const int column = jisCode & 0xFF;
    if (jisCode == 0x287E) return 0x20;
    if (row == 0x29 && column >= 0x21 && column <= 0x7E) return column;
    if (row == 0x2A && column >= 0x21 && column <= 0x5F) return column + 0x80;
    return -1;
}

const Glyph& emptyGlyph(int width) {
    static const Glyph full{16, {}};
    static const Glyph half{8, {}};
    return width == 8 ? half : full;
}

std::string lastFreeTypeError(FT_Error error) {
    const char* text = FT_Error_String(error);
    return text ? text : "FreeType error " + std::to_string(error);
}

// The fonts ship gzipped, and FreeType's gzip stream re-inflates from the top
// on every backward seek (about a millisecond per glyph). Inflating the whole
// file once makes every glyph load free; libdeflate does it in less than half
// zlib's time, and it is most of a headless start.
std::vector<FT_Byte> readFontFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::error_code ec;
    const auto fileSize = std::filesystem::file_size(path, ec);
    // In one read: byte by byte through a stream iterator costs as much as the inflating.
    std::vector<FT_Byte> bytes(ec ? 0 : fileSize);
    if (!in || ec || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        throw std::runtime_error("cannot read the font file " + path.string());
    if (path.extension() != ".gz") return bytes;

    if (bytes.size() < 18) throw std::runtime_error("the font file " + path.string() + " is damaged");
    // The gzip trailer ends with the inflated size (modulo 2^32, ample here).
    const std::size_t n = bytes.size();
    const FT_ULong size = FT_ULong(bytes[n - 4]) | FT_ULong(bytes[n - 3]) << 8 | FT_ULong(bytes[n - 2]) << 16 |
                          FT_ULong(bytes[n - 1]) << 24;
    std::vector<FT_Byte> inflated(size);
    libdeflate_decompressor* const inflater = libdeflate_alloc_decompressor();
    if (!inflater) throw std::bad_alloc();
    std::size_t length = 0;
    const libdeflate_result result =
        libdeflate_gzip_decompress(inflater, bytes.data(), n, inflated.data(), inflated.size(), &length);
    libdeflate_free_decompressor(inflater);
    if (result != LIBDEFLATE_SUCCESS || length != size)
        throw std::runtime_error("cannot inflate the font file " + path.string() + ": it is damaged");
    return inflated;
}

std::vector<std::filesystem::path> fontDirectories() {
    // An explicit directory replaces the usual places, so that a wrong
    // setting fails loudly instead of quietly finding the system's fonts.
    if (const char* dir = std::getenv("VEXA_FONT_DIR"); dir && *dir) return {dir};
    return {"/usr/share/fonts/X11/misc", "/usr/share/fonts/misc", "/usr/local/share/fonts/X11/misc",
            "/usr/local/share/fonts/misc", "/usr/X11R6/lib/X11/fonts/misc"};
}

std::filesystem::path findFont(const std::string& name) {
    const auto dirs = fontDirectories();
    std::string looked;
    for (const auto& dir : dirs) {
        for (const char* suffix : {".pcf.gz", ".pcf"}) {
            const auto candidate = dir / (name + suffix);
            std::error_code ec;
            if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
        }
        looked += (looked.empty() ? "" : ", ") + dir.string();
    }
    throw std::runtime_error("the Shinonome font " + name + ".pcf.gz was not found (looked in " + looked +
                             "); install the Debian package xfonts-shinonome, or set VEXA_FONT_DIR to "
                             "the directory that holds it");
}

// One bitmap font held in memory, its glyphs rendered on demand.
class BitmapFont {
public:
    BitmapFont(FT_Library library, const std::string& name, int width)
        : path_(findFont(name)), bytes_(readFontFile(path_)), width_(width) {
        FT_Error error = FT_New_Memory_Face(library, bytes_.data(), static_cast<FT_Long>(bytes_.size()), 0, &face_);
        if (error) throw std::runtime_error("cannot open " + path_.string() + ": " + lastFreeTypeError(error));
        // PCF fonts of a non-Unicode registry expose one charmap of the raw
        // encoding (JIS codes, JIS X 0201 bytes) that FreeType leaves unselected.
        if (face_->num_charmaps < 1 || face_->num_fixed_sizes < 1 || FT_Set_Charmap(face_, face_->charmaps[0]) ||
            FT_Select_Size(face_, 0)) {
            FT_Done_Face(face_);
            throw std::runtime_error(path_.string() + " is not a usable bitmap font");
        }
        ascent_ = static_cast<int>(face_->size->metrics.ascender >> 6);
    }
    ~BitmapFont() { FT_Done_Face(face_); }
    BitmapFont(const BitmapFont&) = delete;
    BitmapFont& operator=(const BitmapFont&) = delete;

    // The pattern of `code`, empty when the font lacks it.
    Glyph render(FT_ULong code) const {
        Glyph glyph{width_, {}};
        const FT_UInt index = FT_Get_Char_Index(face_, code);
        if (index == 0) return glyph;  // glyph 0 is the font's default character, not this code
        if (FT_Load_Glyph(face_, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO)) {
            throw std::runtime_error("cannot render glyph " + std::to_string(code) + " of " + path_.string());
        }
        const FT_GlyphSlot slot = face_->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        const int top = ascent_ - slot->bitmap_top;
        for (unsigned r = 0; r < bitmap.rows; ++r) {
            const int y = top + static_cast<int>(r);
            if (y < 0 || y >= kCellHeight) continue;
            const unsigned char* row = bitmap.buffer + static_cast<std::ptrdiff_t>(r) * bitmap.pitch;
            for (unsigned c = 0; c < bitmap.width; ++c) {
                const int x = slot->bitmap_left + static_cast<int>(c);
                if (x < 0 || x >= width_) continue;
                const bool on =
                    bitmap.pixel_mode == FT_PIXEL_MODE_MONO ? (row[c / 8] >> (7 - c % 8)) & 1 : row[c] >= 0x80;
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

class ShinonomeGenerator : public CharGenerator {
public:
    ShinonomeGenerator() : kanji_(library_.get(), "shnmk16", 16), half_(library_.get(), "shnm8x16r", 8) {}

    const Glyph& cell(uint16_t jisCode) const override {
        if (isHalfWidthCell(jisCode)) {
            const int byte = byteOfHalfWidthCell(jisCode);
            return byte < 0 ? emptyGlyph(8) : halfWidth(static_cast<uint8_t>(byte));
        }
        auto found = cells_.find(jisCode);
        if (found == cells_.end()) found = cells_.emplace(jisCode, kanji_.render(jisCode)).first;
        return found->second;
    }

    const Glyph& halfWidth(uint8_t byte) const override {
        auto found = halves_.find(byte);
        if (found == halves_.end()) found = halves_.emplace(byte, half_.render(byte)).first;
        return found->second;
    }

private:
    FreeTypeLibrary library_;  // declared first: the faces must go before it
    BitmapFont kanji_;
    BitmapFont half_;
    // Node-based maps, so that handed-out references survive later inserts.
    mutable std::map<uint16_t, Glyph> cells_;
    mutable std::map<uint8_t, Glyph> halves_;
};

class BlankGenerator : public CharGenerator {
public:
    const Glyph& cell(uint16_t jisCode) const override { return emptyGlyph(isHalfWidthCell(jisCode) ? 8 : 16); }
    const Glyph& halfWidth(uint8_t) const override { return emptyGlyph(8); }
};

}  // namespace

std::unique_ptr<CharGenerator> openShinonomeGenerator() { return std::make_unique<ShinonomeGenerator>(); }

std::unique_ptr<CharGenerator> blankGenerator() { return std::make_unique<BlankGenerator>(); }

}  // namespace vexa
