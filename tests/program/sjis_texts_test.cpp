// The texts the program shows are held twice, as UTF-8 to read and as the
// Shift-JIS bytes it draws; here each pair is proved to say the same thing.
#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>
#include <string>
#include <vector>

#include "flow/screen_texts.h"
#include "machine/error_texts.h"

namespace vexa {
namespace {

// The whole text through iconv, or nothing when any of it does not convert.
std::optional<std::string> convert(const char* to, const char* from, std::string_view text) {
    const iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out(text.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(text.data());
    char* dst = out.data();
    std::size_t left = text.size(), room = out.size();
    const bool ok = iconv(cd, &in, &left, &dst, &room) != static_cast<std::size_t>(-1) && left == 0;
    iconv_close(cd);
    if (!ok) return std::nullopt;
    out.resize(out.size() - room);
    return out;
}

std::string_view plain(std::u8string_view utf8) { return {reinterpret_cast<const char*>(utf8.data()), utf8.size()}; }

TEST(SjisTexts, EachTextsBytesAreTheCodePage932FormOfItsUtf8) {
    std::vector<const SjisText*> texts = everyText(kJapaneseTexts);
    for (const SjisText* text : everyText(kEnglishTexts)) texts.push_back(text);
    for (const ErrorReport& report : kErrorReports) {
        texts.push_back(&report.japanese);
        texts.push_back(&report.english);
    }
    for (const SjisText* text : texts) {
        const std::string_view utf8 = plain(text->utf8);
        EXPECT_EQ(convert("CP932", "UTF-8", utf8), std::string(text->bytes)) << utf8;
        // Back again, so that no byte pair stands for a character other than the one written.
        EXPECT_EQ(convert("UTF-8", "CP932", text->bytes), std::string(utf8)) << utf8;
    }
}

TEST(SjisTexts, ErrorReportsEndInTheirOwnNumber) {
    for (const ErrorReport& report : kErrorReports) {
        const std::string tail = "(ERR=" + std::to_string(report.number) + ")";
        EXPECT_TRUE(report.japanese.bytes.ends_with(tail)) << report.number;
        EXPECT_TRUE(report.english.bytes.ends_with(tail)) << report.number;
    }
}

}  // namespace
}  // namespace vexa
