// The reports of the run-time errors in Japanese (the original's bytes) and in
// English, each as it reads beside the Shift-JIS bytes that go to the screen
// and to standard error.
#pragma once

#include "platform.h"
#include "sjis_text.h"

namespace vexa {

struct ErrorReport {
    int number;
    SjisText japanese;
    SjisText english;  // plain ASCII

    const SjisText& in(Language language) const { return language == Language::kEnglish ? english : japanese; }
};

inline constexpr ErrorReport kErrorReports[] = {
    {5,
     {u8"引数が許される範囲ではありません(ERR=5)",
      "\x88\xf8\x90\x94\x82\xaa\x8b\x96\x82\xb3\x82\xea\x82\xe9\x94\xcd\x88\xcd"
      "\x82\xc5\x82\xcd\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1(ERR=5)"},
     {u8"Argument out of range(ERR=5)", "Argument out of range(ERR=5)"}},
    {7,
     {u8"メモリが足りません(ERR=7)", "\x83\x81\x83\x82\x83\x8a\x82\xaa\x91\xab\x82\xe8\x82\xdc\x82\xb9\x82\xf1(ERR=7)"},
     {u8"Out of memory(ERR=7)", "Out of memory(ERR=7)"}},
    {53,
     {u8"ファイルが見つかりません(ERR=53)",
      "\x83t\x83@\x83"
      "C\x83\x8b\x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82\xe8\x82\xdc\x82\xb9\x82\xf1(ERR=53)"},
     {u8"File not found(ERR=53)", "File not found(ERR=53)"}},
    {62,
     {u8"ファイルの終わりに達しました(ERR=62)", "\x83t\x83@\x83"
                                                "C\x83\x8b\x82\xcc\x8fI\x82\xed\x82\xe8\x82\xc9\x92"
                                                "B\x82\xb5\x82\xdc\x82\xb5\x82\xbd(ERR=62)"},
     {u8"Reached the end of the file(ERR=62)", "Reached the end of the file(ERR=62)"}},
    {68,
     {u8"デバイスが準備されていません(ERR=68)",
      "\x83"
      "f\x83o\x83"
      "C\x83X\x82\xaa\x8f\x80\x94\xf5\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xdc\x82\xb9\x82\xf1(ERR=68)"},
     {u8"Device not ready(ERR=68)", "Device not ready(ERR=68)"}},
};

}  // namespace vexa
