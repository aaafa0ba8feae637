// Every text of the screens and the usage banner, in Japanese (the
// original's bytes) and in English, each as it reads beside the Shift-JIS
// bytes the program draws. Full-width blanks are written \u3000 so that they
// can be seen.
#pragma once

#include <vector>

#include "platform.h"
#include "sjis_text.h"

namespace vexa {

// A window's title at its own x: a title of another width stands centred where
// its twin is.
struct TitleText {
    int16_t x;
    SjisText text;
};

// The texts of one language, under the same names in each.
struct ScreenTexts {
    // --- The main menu
    TitleText menuTitle;
    SjisText menuItem0;
    SjisText menuItem1;
    SjisText menuItem2;
    SjisText menuButton;
    // --- The environment switch
    TitleText switchWindowsTitle;
    TitleText switchDosTitle;
    SjisText switchCopying;  // after the live file's name
    SjisText switchPercentDone;
    SjisText switchAllDone;
    SjisText switchCouldNotCopy;
    // --- The viewer
    TitleText viewerTitle;
    SjisText viewerKeyHelp;
    // --- The farewell screen
    TitleText farewellTitle;
    SjisText farewellLine1;
    SjisText farewellLine2;
    SjisText farewellLine3;
    // --- The usage banner
    SjisText bannerTitle;
    SjisText bannerProduct;
    SjisText bannerDataDir;
    SjisText bannerAsOption;
    SjisText bannerExample;
    SjisText bannerWrongPath;
};

inline constexpr ScreenTexts kJapaneseTexts{
    // --- The main menu
    .menuTitle = {254, {u8" 環境設定 ", " \x8a\xc2\x8b\xab\x90\xdd\x92\xe8 "}},
    .menuItem0 = {u8"0. \u3000現在のままで使用する。 ",
                  "0. \x81@\x8c\xbb\x8d\xdd\x82\xcc\x82\xdc\x82\xdc\x82\xc5\x8eg\x97p\x82\xb7\x82\xe9\x81"
                  "B "},
    .menuItem1 =
        {u8"1. \u3000ｗｉｎｄｏｗｓ用起動環境 ",
         "1. \x81@\x82\x97\x82\x89\x82\x8e\x82\x84\x82\x8f\x82\x97\x82\x93\x97p\x8bN\x93\xae\x8a\xc2\x8b\xab "},
    .menuItem2 = {u8"2. \u3000ＤＯＳ汎用起動環境 ", "2. \x81@\x82"
                                                    "c\x82n\x82r\x94\xc4\x97p\x8bN\x93\xae\x8a\xc2\x8b\xab "},
    .menuButton = {u8"3.autoexec.bat config.sys の参照", "3.autoexec.bat config.sys \x82\xcc\x8eQ\x8f\xc6"},

    // --- The environment switch
    .switchWindowsTitle = {230,
                           {u8" ＷＩＮＤＯＷＳ用起動環境 ", " \x82v\x82h\x82m\x82"
                                                            "c\x82n\x82v\x82r\x97p\x8bN\x93\xae\x8a\xc2\x8b\xab "}},
    .switchDosTitle = {245,
                       {u8" ＤＯＳ汎用起動環境 ", " \x82"
                                                  "c\x82n\x82r\x94\xc4\x97p\x8bN\x93\xae\x8a\xc2\x8b\xab "}},
    .switchCopying = {u8" をコピーしています。", " \x82\xf0\x83R\x83s\x81[\x82\xb5\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x81"
                                                 "B"},
    .switchPercentDone = {u8"% 終了", "% \x8fI\x97\xb9"},
    .switchAllDone = {u8" 100% 終了", " 100% \x8fI\x97\xb9"},
    .switchCouldNotCopy = {u8"  コピーできませんでした",
                           "  \x83R\x83s\x81[\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd"},

    // --- The viewer
    .viewerTitle = {175, {u8" AUTOEXEC.BAT CONFIG.SYS の検索 ", " AUTOEXEC.BAT CONFIG.SYS \x82\xcc\x8c\x9f\x8d\xf5 "}},
    .viewerKeyHelp =
        {u8"キーボードのための操作講座\u3000\u3000上スクロール ..8  下スクロール ..2  終了 ..esc",
         "\x83L\x81[\x83{\x81[\x83h\x82\xcc\x82\xbd\x82\xdf\x82\xcc\x91\x80\x8d\xec\x8du\x8d\xc0\x81@\x81@"
         "\x8f\xe3\x83X\x83N\x83\x8d\x81[\x83\x8b ..8  \x89\xba\x83X\x83N\x83\x8d\x81[\x83\x8b ..2  \x8fI\x97\xb9 ..esc"},

    // --- The farewell screen
    .farewellTitle = {180,
                      {u8" またお会いしましょう ",
                       " \x82\xdc\x82\xbd\x82\xa8\x89\xef\x82\xa2\x82\xb5\x82\xdc\x82\xb5\x82\xe5\x82\xa4 "}},
    .farewellLine1 = {u8" 変更があった場合は、必ずリセット ",
                      " \x95\xcf\x8dX\x82\xaa\x82\xa0\x82\xc1\x82\xbd\x8f\xea\x8d\x87\x82\xcd\x81"
                      "A"
                      "\x95K\x82\xb8\x83\x8a\x83Z\x83"
                      "b\x83g "},
    .farewellLine2 = {u8" をしてください。その他の場合は、 ",
                      " \x82\xf0\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81"
                      "B"
                      "\x82\xbb\x82\xcc\x91\xbc\x82\xcc\x8f\xea\x8d\x87\x82\xcd\x81"
                      "A "},
    .farewellLine3 = {u8" 続行されても構いません。",
                      " \x91\xb1\x8ds\x82\xb3\x82\xea\x82\xc4\x82\xe0\x8d\\\x82\xa2\x82\xdc\x82\xb9\x82\xf1\x81"
                      "B"},

    // --- The usage banner
    .bannerTitle = {u8"                     Velmaroth ZORVIK  番外編",
                    "                     Velmaroth ZORVIK  \x94\xd4\x8aO\x95\xd2"},
    .bannerProduct = {u8"            NEC PC-9801 / EPSON PC SERIES  起動環境セットアップ",
                      "            NEC PC-9801 / EPSON PC SERIES  "
                      "\x8bN\x93\xae\x8a\xc2\x8b\xab\x83Z\x83"
                      "b\x83g\x83"
                      "A\x83"
                      "b\x83v"},
    .bannerDataDir = {u8"本体起動に必要な、  vexa.pal  と、  vexa.ini  が格納されているディレクトリを",
                      "\x96{\x91\xcc\x8bN\x93\xae\x82\xc9\x95K\x97v\x82\xc8\x81"
                      "A  vexa.pal  \x82\xc6\x81"
                      "A  vexa.ini  "
                      "\x82\xaa\x8ai\x94[\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xe9"
                      "\x83"
                      "f\x83"
                      "B\x83\x8c\x83N\x83g\x83\x8a\x82\xf0"},
    .bannerAsOption =
        {u8"オプションとして入力します。",
         "\x83I\x83v\x83V\x83\x87\x83\x93\x82\xc6\x82\xb5\x82\xc4\x93\xfc\x97\xcd\x82\xb5\x82\xdc\x82\xb7\x81"
         "B"},
    .bannerExample = {u8"例 .. A:\\>VEXA A:\\ZORVIK", "\x97\xe1 .. A:\\>VEXA A:\\ZORVIK"},
    .bannerWrongPath =
        {u8"なお、間違ったパスを設定すると正常な動作をいたしません。再入力してください。",
         "\x82\xc8\x82\xa8\x81"
         "A\x8a\xd4\x88\xe1\x82\xc1\x82\xbd\x83p\x83X\x82\xf0\x90\xdd\x92\xe8\x82\xb7\x82\xe9\x82\xc6"
         "\x90\xb3\x8f\xed\x82\xc8\x93\xae\x8d\xec\x82\xf0\x82\xa2\x82\xbd\x82\xb5\x82\xdc\x82\xb9\x82\xf1\x81"
         "B"
         "\x8d\xc4\x93\xfc\x97\xcd\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81"
         "B"},
};

// English in plain ASCII, which the machine draws in its half-width cells:
// what is read is what is drawn.
#define VEXA_PLAIN(text) \
    SjisText { u8##text, text }

inline constexpr ScreenTexts kEnglishTexts{
    // --- The main menu
    .menuTitle = {218, VEXA_PLAIN(" Environment setup ")},
    // Three blanks for the Japanese items' blank and full-width blank: the
    // words start where theirs do.
    .menuItem0 = VEXA_PLAIN("0.   Keep the present setup. "),
    .menuItem1 = VEXA_PLAIN("1.   Windows startup setup "),
    .menuItem2 = VEXA_PLAIN("2.   General DOS startup setup "),
    .menuButton = VEXA_PLAIN("3.view autoexec.bat config.sys"),

    // --- The environment switch
    .switchWindowsTitle = {242, VEXA_PLAIN(" Windows startup setup ")},
    .switchDosTitle = {217, VEXA_PLAIN(" General DOS startup setup ")},
    .switchCopying = VEXA_PLAIN(" is being written."),
    .switchPercentDone = VEXA_PLAIN("% done"),
    .switchAllDone = VEXA_PLAIN(" 100% done"),
    .switchCouldNotCopy = VEXA_PLAIN("  Could not copy"),

    // --- The viewer
    .viewerTitle = {171, VEXA_PLAIN(" Viewing AUTOEXEC.BAT CONFIG.SYS ")},
    // Each key hint starts where its Japanese twin does.
    .viewerKeyHelp = VEXA_PLAIN("Keyboard controls             Scroll up ..8     Scroll down ..2   Quit ..esc"),

    // --- The farewell screen
    .farewellTitle = {208, VEXA_PLAIN(" See you again ")},
    .farewellLine1 = VEXA_PLAIN(" If anything was changed, be sure "),
    .farewellLine2 = VEXA_PLAIN(" to reset the machine. Otherwise, "),
    .farewellLine3 = VEXA_PLAIN(" you may simply carry on."),

    // --- The usage banner
    .bannerTitle = VEXA_PLAIN("                     Velmaroth ZORVIK  Side Story"),
    .bannerProduct = VEXA_PLAIN("            NEC PC-9801 / EPSON PC SERIES  Startup Environment Setup"),
    .bannerDataDir = VEXA_PLAIN("As the option, type the directory in which  vexa.pal  and  vexa.ini  lie,"),
    .bannerAsOption = VEXA_PLAIN("the two files that the main program needs to start."),
    .bannerExample = VEXA_PLAIN("Example .. A:\\>VEXA A:\\ZORVIK"),
    .bannerWrongPath = VEXA_PLAIN("A wrong path keeps the program from working properly: please type it again."),
};

#undef VEXA_PLAIN

inline const ScreenTexts& screenTexts(Language language) {
    return language == Language::kEnglish ? kEnglishTexts : kJapaneseTexts;
}

// Every text of a set, for the tests that prove them.
inline std::vector<const SjisText*> everyText(const ScreenTexts& t) {
    return {
        &t.menuTitle.text,          &t.menuItem0,           &t.menuItem1,      &t.menuItem2,          &t.menuButton,
        &t.switchWindowsTitle.text, &t.switchDosTitle.text, &t.switchCopying,  &t.switchPercentDone,  &t.switchAllDone,
        &t.switchCouldNotCopy,      &t.viewerTitle.text,    &t.viewerKeyHelp,  &t.farewellTitle.text, &t.farewellLine1,
        &t.farewellLine2,           &t.farewellLine3,       &t.bannerTitle,    &t.bannerProduct,      &t.bannerDataDir,
        &t.bannerAsOption,          &t.bannerExample,       &t.bannerWrongPath};
}

}  // namespace vexa
