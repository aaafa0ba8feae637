// The numbers that the page's script and the module pass each other: the
// kinds of the events the page queues, the kinds of the lines the module
// hands the page, and the keys that give a code of their own, sent as their
// place in CodeKey. web/vexa-page.js writes the same (EVENT, LINE,
// CODE_KEYS); tests/host/page_protocol_test.cpp holds the two to each other.
#pragma once

#include <iterator>

#include "host/key_mapping.h"

namespace vexa::protocol {

enum EventKind : int { kMove = 1, kButton = 2, kCodeKey = 3, kText = 4, kRelease = 5 };
enum LineKind : int { kTraceLine = 1, kErrorLine = 2, kOutputLine = 3 };

struct Named {
    const char* name;  // as the script calls it
    int number;
};
inline constexpr Named kEventKinds[] = {
    {"move", kMove}, {"button", kButton}, {"codeKey", kCodeKey}, {"text", kText}, {"release", kRelease}};
inline constexpr Named kLineKinds[] = {{"trace", kTraceLine}, {"error", kErrorLine}, {"output", kOutputLine}};
static_assert(std::size(kEventKinds) == kRelease && std::size(kLineKinds) == kOutputLine, "a kind without its name");

// Each code key by its KeyboardEvent.key, in CodeKey's order.
struct CodeKeyName {
    CodeKey key;
    const char* name;
};
inline constexpr CodeKeyName kCodeKeyNames[] = {
    {CodeKey::kEscape, "Escape"},  {CodeKey::kReturn, "Enter"},   {CodeKey::kBackspace, "Backspace"},
    {CodeKey::kTab, "Tab"},        {CodeKey::kDelete, "Delete"},  {CodeKey::kUp, "ArrowUp"},
    {CodeKey::kDown, "ArrowDown"}, {CodeKey::kLeft, "ArrowLeft"}, {CodeKey::kRight, "ArrowRight"}};
static_assert(std::size(kCodeKeyNames) == kCodeKeys, "a code key without its name");

}  // namespace vexa::protocol
