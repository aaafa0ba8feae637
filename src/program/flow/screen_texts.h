// Every Japanese text of the screens and the usage banner, each as it reads
// beside the Shift-JIS bytes the program draws. Full-width blanks are written
// \u3000 so that they can be seen.
#pragma once

#include "sjis_text.h"

namespace vexa {

// --- The main menu -----------------------------------------------------------

inline constexpr SjisText kMenuTitle{u8" 環境設定 ", " \x8a\xc2\x8b\xab\x90\xdd\x92\xe8 "};
inline constexpr SjisText kMenuItem0{
    u8"0. \u3000現在のままで使用する。 ",
    "0. \x81@\x8c\xbb\x8d\xdd\x82\xcc\x82\xdc\x82\xdc\x82\xc5\x8eg\x97p\x82\xb7\x82\xe9\x81"
    "B "};
inline constexpr SjisText kMenuItem1{
    u8"1. \u3000ｗｉｎｄｏｗｓ用起動環境 ",
    "1. \x81@\x82\x97\x82\x89\x82\x8e\x82\x84\x82\x8f\x82\x97\x82\x93\x97p\x8bN\x93\xae\x8a\xc2\x8b\xab "};
inline constexpr SjisText kMenuItem2{u8"2. \u3000ＤＯＳ汎用起動環境 ",
                                     "2. \x81@\x82"
                                     "c\x82n\x82r\x94\xc4\x97p\x8bN\x93\xae\x8a\xc2\x8b\xab "};
inline constexpr SjisText kMenuButton{u8"3.autoexec.bat config.sys の参照",
                                      "3.autoexec.bat config.sys \x82\xcc\x8eQ\x8f\xc6"};

// --- The environment switch --------------------------------------------------

inline constexpr SjisText kSwitchWindowsTitle{u8" ＷＩＮＤＯＷＳ用起動環境 ",
                                              " \x82v\x82h\x82m\x82"
                                              "c\x82n\x82v\x82r\x97p\x8bN\x93\xae\x8a\xc2\x8b\xab "};
inline constexpr SjisText kSwitchDosTitle{u8" ＤＯＳ汎用起動環境 ",
                                          " \x82"
                                          "c\x82n\x82r\x94\xc4\x97p\x8bN\x93\xae\x8a\xc2\x8b\xab "};
inline constexpr SjisText kSwitchCopying{u8" をコピーしています。",
                                         " \x82\xf0\x83R\x83s\x81[\x82\xb5\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x81"
                                         "B"};
inline constexpr SjisText kSwitchPercentDone{u8"% 終了", "% \x8fI\x97\xb9"};
inline constexpr SjisText kSwitchAllDone{u8" 100% 終了", " 100% \x8fI\x97\xb9"};
inline constexpr SjisText kSwitchCouldNotCopy{
    u8"  コピーできませんでした", "  \x83R\x83s\x81[\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd"};

// --- The viewer --------------------------------------------------------------

inline constexpr SjisText kViewerTitle{u8" AUTOEXEC.BAT CONFIG.SYS の検索 ",
                                       " AUTOEXEC.BAT CONFIG.SYS \x82\xcc\x8c\x9f\x8d\xf5 "};
inline constexpr SjisText kViewerKeyHelp{
    u8"キーボードのための操作講座\u3000\u3000上スクロール ..8  下スクロール ..2  終了 ..esc",
    "\x83L\x81[\x83{\x81[\x83h\x82\xcc\x82\xbd\x82\xdf\x82\xcc\x91\x80\x8d\xec\x8du\x8d\xc0\x81@\x81@"
    "\x8f\xe3\x83X\x83N\x83\x8d\x81[\x83\x8b ..8  \x89\xba\x83X\x83N\x83\x8d\x81[\x83\x8b ..2  \x8fI\x97\xb9 ..esc"};

// --- The farewell screen -----------------------------------------------------

inline constexpr SjisText kFarewellTitle{
    u8" またお会いしましょう ", " \x82\xdc\x82\xbd\x82\xa8\x89\xef\x82\xa2\x82\xb5\x82\xdc\x82\xb5\x82\xe5\x82\xa4 "};
inline constexpr SjisText kFarewellLine1{u8" 変更があった場合は、必ずリセット ",
                                         " \x95\xcf\x8dX\x82\xaa\x82\xa0\x82\xc1\x82\xbd\x8f\xea\x8d\x87\x82\xcd\x81"
                                         "A"
                                         "\x95K\x82\xb8\x83\x8a\x83Z\x83"
                                         "b\x83g "};
inline constexpr SjisText kFarewellLine2{u8" をしてください。その他の場合は、 ",
                                         " \x82\xf0\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81"
                                         "B"
                                         "\x82\xbb\x82\xcc\x91\xbc\x82\xcc\x8f\xea\x8d\x87\x82\xcd\x81"
                                         "A "};
inline constexpr SjisText kFarewellLine3{
    u8" 続行されても構いません。",
    " \x91\xb1\x8ds\x82\xb3\x82\xea\x82\xc4\x82\xe0\x8d\\\x82\xa2\x82\xdc\x82\xb9\x82\xf1\x81"
    "B"};

// --- The usage banner --------------------------------------------------------

inline constexpr SjisText kBannerTitle{u8"                     Velmaroth ZORVIK  番外編",
                                       "                     Velmaroth ZORVIK  \x94\xd4\x8aO\x95\xd2"};
inline constexpr SjisText kBannerProduct{u8"            NEC PC-9801 / EPSON PC SERIES  起動環境セットアップ",
                                         "            NEC PC-9801 / EPSON PC SERIES  "
                                         "\x8bN\x93\xae\x8a\xc2\x8b\xab\x83Z\x83"
                                         "b\x83g\x83"
                                         "A\x83"
                                         "b\x83v"};
inline constexpr SjisText kBannerDataDir{
    u8"本体起動に必要な、  vexa.pal  と、  vexa.ini  が格納されているディレクトリを",
    "\x96{\x91\xcc\x8bN\x93\xae\x82\xc9\x95K\x97v\x82\xc8\x81"
    "A  vexa.pal  \x82\xc6\x81"
    "A  vexa.ini  "
    "\x82\xaa\x8ai\x94[\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xe9"
    "\x83"
    "f\x83"
    "B\x83\x8c\x83N\x83g\x83\x8a\x82\xf0"};
inline constexpr SjisText kBannerAsOption{
    u8"オプションとして入力します。",
    "\x83I\x83v\x83V\x83\x87\x83\x93\x82\xc6\x82\xb5\x82\xc4\x93\xfc\x97\xcd\x82\xb5\x82\xdc\x82\xb7\x81"
    "B"};
inline constexpr SjisText kBannerExample{u8"例 .. A:\\>VEXA A:\\ZORVIK", "\x97\xe1 .. A:\\>VEXA A:\\ZORVIK"};
inline constexpr SjisText kBannerWrongPath{
    u8"なお、間違ったパスを設定すると正常な動作をいたしません。再入力してください。",
    "\x82\xc8\x82\xa8\x81"
    "A\x8a\xd4\x88\xe1\x82\xc1\x82\xbd\x83p\x83X\x82\xf0\x90\xdd\x92\xe8\x82\xb7\x82\xe9\x82\xc6"
    "\x90\xb3\x8f\xed\x82\xc8\x93\xae\x8d\xec\x82\xf0\x82\xa2\x82\xbd\x82\xb5\x82\xdc\x82\xb9\x82\xf1\x81"
    "B"
    "\x8d\xc4\x93\xfc\x97\xcd\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81"
    "B"};

// Every text above, for the test that proves each pair.
inline constexpr const SjisText* kScreenTexts[] = {
    &kMenuTitle,      &kMenuItem0,     &kMenuItem1,         &kMenuItem2,     &kMenuButton,         &kSwitchWindowsTitle,
    &kSwitchDosTitle, &kSwitchCopying, &kSwitchPercentDone, &kSwitchAllDone, &kSwitchCouldNotCopy, &kViewerTitle,
    &kViewerKeyHelp,  &kFarewellTitle, &kFarewellLine1,     &kFarewellLine2, &kFarewellLine3,      &kBannerTitle,
    &kBannerProduct,  &kBannerDataDir, &kBannerAsOption,    &kBannerExample, &kBannerWrongPath,
};

}  // namespace vexa
