// The character generator's table, made when the program was built, against
// the Shinonome fonts rendered through FreeType now.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "machine/pc98/char_generator.h"
#include "shinonome_fonts.h"

namespace vexa {
namespace {

// What the generator must serve for a cell code: a half-width cell shows its
// one-byte character's pattern from the half-width font (or none), every
// other code the kanji font's pattern.
Glyph expectedCell(const tools::ShinonomeFonts& fonts, uint16_t code) {
    const int row = code >> 8, column = code & 0xFF;
    if (code == 0x287E) return fonts.halfWidth(0x20);
    if (row == 0x29)
        return column >= 0x21 && column <= 0x7E ? fonts.halfWidth(static_cast<uint8_t>(column)) : Glyph{8, {}};
    if (row == 0x2A)
        return column >= 0x21 && column <= 0x5F ? fonts.halfWidth(static_cast<uint8_t>(column + 0x80)) : Glyph{8, {}};
    if (row == 0x2B) return Glyph{8, {}};
    return fonts.kanji(code);
}

TEST(FontTable, EveryCodeAsFreeTypeRendersIt) {
    const tools::ShinonomeFonts fonts(VEXA_SHINONOME_FONT_DIR);
    const auto generator = openShinonomeGenerator();
    int differing = 0, drawn = 0;
    for (int code = 0; code <= 0xFFFF; ++code) {
        const Glyph expected = expectedCell(fonts, static_cast<uint16_t>(code));
        const Glyph& got = generator->cell(static_cast<uint16_t>(code));
        if (got.width != expected.width || got.rows != expected.rows) {
            if (++differing <= 5) ADD_FAILURE() << std::hex << "cell 0x" << code;
        }
        for (uint16_t row : expected.rows) {
            if (row) {
                ++drawn;
                break;
            }
        }
    }
    for (int byte = 0; byte <= 0xFF; ++byte) {
        const Glyph expected = fonts.halfWidth(static_cast<uint8_t>(byte));
        const Glyph& got = generator->halfWidth(static_cast<uint8_t>(byte));
        EXPECT_TRUE(got.width == 8 && got.rows == expected.rows) << std::hex << "byte 0x" << byte;
    }
    EXPECT_EQ(differing, 0);
    // The fonts were found and drawn: JIS X 0208 and the half-width cells.
    EXPECT_GT(drawn, 7000);
}

TEST(FontTable, MissingFontsAreReportedWithThePackageToInstall) {
    const auto emptyDir = std::filesystem::temp_directory_path() / "vexa-no-fonts";
    std::filesystem::create_directories(emptyDir);
    std::string message;
    try {
        tools::ShinonomeFonts fonts(emptyDir.string());
    } catch (const std::runtime_error& e) {
        message = e.what();
    }
    EXPECT_NE(message.find("shnmk16"), std::string::npos) << message;
    EXPECT_NE(message.find("xfonts-shinonome"), std::string::npos) << message;
    EXPECT_NE(message.find(emptyDir.string()), std::string::npos) << message;
}

}  // namespace
}  // namespace vexa
