/*
 * Checks how ItemReader cuts a byte stream into items, comparing the whole list from each table
 * case with the list expected. A case's bytes go through items(), which builds a fresh reader and
 * alternates atEnd() with readItem(), so nothing carries over between cases. Two plain tests call
 * that pair directly to pin what happens once nothing is left.
 */
#include <gtest/gtest.h>

#include "machine/dos/item_reader.h"

namespace vexa {
namespace {

// Every item the file gives, read the way the system reads: end test first.
std::vector<std::string> items(const std::string& file) {
    ItemReader reader(std::make_unique<StringSource>(file));
    std::vector<std::string> out;
    while (!reader.atEnd()) {
        auto item = reader.readItem();
        // An empty optional ends the loop even though atEnd() has just reported more, so it is
        // never dereferenced.
        if (!item) break;
        out.push_back(*item);
        // Stops a reader that never reaches its end: the loop leaves with 101 items, while no case
        // expects more than three.
        if (out.size() > 100) break;
    }
    return out;
}

struct ItemCase {
    const char* what;
    // A std::string with its own length, so a case can hold NUL bytes, as "a\0b\r\n" does with its
    // explicit 5.
    std::string file;
    std::vector<std::string> expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const ItemCase& c, std::ostream* os) { *os << c.what; }

class ItemRules : public ::testing::TestWithParam<ItemCase> {};

TEST_P(ItemRules, ReadsTheFileAsItems) {
    EXPECT_EQ(items(GetParam().file), GetParam().expected) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Reader, ItemRules,
    ::testing::Values(
        ItemCase{"lines with CR LF", "one\r\ntwo\r\n", {"one", "two"}},
        ItemCase{"a comma splits a line", "a,b\r\nc\r\n", {"a", "b", "c"}},
        ItemCase{"leading blanks: space, tab, full-width space", " \t\x81\x40x\r\n", {"x"}},
        ItemCase{"trailing spaces and full-width spaces go, a tab stays", "x \x81\x40 \r\ny\t\r\n", {"x", "y\t"}},
        ItemCase{"a 0x40 trail byte after another lead is no full-width space", "\x88\x81@\r\n", {"\x88\x81@"}},
        ItemCase{"inner blanks stay", "vexa = A:\\X\r\n", {"vexa = A:\\X"}},
        ItemCase{"quotes keep commas and line ends", "\"a, b\r\nc\"\r\nd\r\n", {"a, b\r\nc", "d"}},
        ItemCase{"after the closing quote blanks, then one comma", "\"a\"  ,b\r\n", {"a", "b"}},
        ItemCase{"after the closing quote another byte begins the next item", "\"a\"b\r\n", {"a", "b"}},
        ItemCase{"a quote inside an item is an ordinary byte", "a\"b\r\n", {"a\"b"}},
        ItemCase{"CR alone ends a line", "a\rb\r", {"a", "b"}},
        ItemCase{"a stray LF is dropped: lines run together", "a\nb\nc,d", {"abc", "d"}},
        ItemCase{"a CR right after a stray LF is dropped with it", "a\n\rb\r\n", {"ab"}},
        ItemCase{"NUL bytes are dropped", std::string("a\0b\r\n", 5), {"ab"}},
        ItemCase{"Ctrl-Z ends the file", "a\r\n\x1a" "b\r\n", {"a"}},
        ItemCase{"Ctrl-Z ends an item too", "ab\x1a", {"ab"}},
        ItemCase{"the physical end ends the last item", "a,b", {"a", "b"}},
        ItemCase{"an empty line and a line of blanks give empty items", "\r\n  \r\nz\r\n", {"", "", "z"}},
        ItemCase{"a trailing comma leaves an empty item; a last stray LF is one more", "a,\r\n\n", {"a", "", ""}},
        ItemCase{"an empty file has no items", "", {}},
        ItemCase{"two-byte characters pass unchanged", "\x8a\xc2\x8b\xab\r\n", {"\x8a\xc2\x8b\xab"}},
        ItemCase{"an item has no length limit", std::string(5000, 'x') + "\r\n", {std::string(5000, 'x')}}));

TEST(ItemReader, ReadingWithNothingLeftGivesNoItem) {
    ItemReader reader(std::make_unique<StringSource>("a\r\n"));
    EXPECT_FALSE(reader.atEnd());
    EXPECT_EQ(reader.readItem(), "a");
    // The closing CR LF leaves no empty item behind it.
    EXPECT_TRUE(reader.atEnd());
    EXPECT_EQ(reader.readItem(), std::nullopt);
}

TEST(ItemReader, CtrlZStaysTheEnd) {
    ItemReader reader(std::make_unique<StringSource>("\x1a" "abc"));
    EXPECT_TRUE(reader.atEnd());
    // A failed read must not step past the Ctrl-Z and bring out "abc".
    EXPECT_EQ(reader.readItem(), std::nullopt);
    EXPECT_TRUE(reader.atEnd());
}

}  // namespace
}  // namespace vexa
