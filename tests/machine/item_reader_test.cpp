/*
 * Checks how ItemReader cuts a file's bytes into items, first with a table of small files and
 * their expected items, then against a second reader. The table's files go through a loop that
 * asks atEnd() before each readItem(), and two tests cover what happens after the end. The bounded
 * tests give ItemReader a number of bytes to keep and compare its end tests and items with those
 * of WholeItemReader, whose items are cut only afterwards. MemoryFile supplies the bytes in reads
 * of a chosen size, so that seams fall inside line ends and two-byte characters. The last tests
 * cover memory use and a failing read.
 */
#include <gtest/gtest.h>

#include <random>

#include "machine/dos/item_reader.h"
#include "machine/dos/memory_file.h"
#include "whole_item_reader.h"

namespace vexa {
namespace {

// Every item the file gives, read the way the system reads: end test first.
std::vector<std::string> items(const std::string& file) {
    ItemReader reader(std::make_unique<MemoryFile>(file));
    std::vector<std::string> out;
    while (!reader.atEnd()) {
        auto item = reader.readItem();
        if (!item) break;
        out.push_back(*item);
        // Stops a reader that never reaches its end, so that the case fails on its items instead
        // of hanging.
        if (out.size() > 100) break;
    }
    return out;
}

struct ItemCase {
    const char* what;
    std::string file;
    std::vector<std::string> expected;
};

// GoogleTest finds this by the argument's namespace and prints the case's description instead of
// its raw bytes.
void PrintTo(const ItemCase& c, std::ostream* os) { *os << c.what; }

class ItemRules : public ::testing::TestWithParam<ItemCase> {};

TEST_P(ItemRules, ReadsTheFileAsItems) { EXPECT_EQ(items(GetParam().file), GetParam().expected) << GetParam().what; }

// Files with a NUL need an explicit length, or the string would stop there. Ctrl-Z is written as a
// literal of its own, because a following b would be read as another hex digit. In "a,\r\n\n" the
// comma ends "a" and the CR LF ends an empty item; the last LF is dropped, but it was still there
// at the end test, so one more empty item follows.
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
        ItemCase{"Ctrl-Z ends the file",
                 "a\r\n\x1a"
                 "b\r\n",
                 {"a"}},
        ItemCase{"Ctrl-Z ends an item too", "ab\x1a", {"ab"}},
        ItemCase{"the physical end ends the last item", "a,b", {"a", "b"}},
        ItemCase{"an empty line and a line of blanks give empty items", "\r\n  \r\nz\r\n", {"", "", "z"}},
        ItemCase{"a trailing comma leaves an empty item; a last stray LF is one more", "a,\r\n\n", {"a", "", ""}},
        ItemCase{"an empty file has no items", "", {}},
        ItemCase{"two-byte characters pass unchanged", "\x8a\xc2\x8b\xab\r\n", {"\x8a\xc2\x8b\xab"}},
        ItemCase{"an item has no length limit", std::string(5000, 'x') + "\r\n", {std::string(5000, 'x')}}));

// Past the end the answer is no item, not an empty one, which is what an empty line gives.
TEST(ItemReader, ReadingWithNothingLeftGivesNoItem) {
    ItemReader reader(std::make_unique<MemoryFile>("a\r\n"));
    EXPECT_FALSE(reader.atEnd());
    EXPECT_EQ(reader.readItem(), "a");
    EXPECT_TRUE(reader.atEnd());
    EXPECT_EQ(reader.readItem(), std::nullopt);
}

// The bytes after Ctrl-Z must stay out of reach even when an item is asked for between two end
// tests.
TEST(ItemReader, CtrlZStaysTheEnd) {
    ItemReader reader(std::make_unique<MemoryFile>("\x1a"
                                                   "abc"));
    EXPECT_TRUE(reader.atEnd());
    EXPECT_EQ(reader.readItem(), std::nullopt);
    EXPECT_TRUE(reader.atEnd());
}

// What a reader gives for a whole file: each end test and each item, in the
// order the system asks for them.
template <typename Reader>
std::vector<std::string> transcript(Reader& reader, std::size_t keep = SIZE_MAX) {
    std::vector<std::string> out;
    // An item is asked for even after the end test says the end, so a reader whose two answers
    // disagree is caught. "a\r\n" gives <more>, a, <end>, <end>.
    for (;;) {
        const bool end = reader.atEnd();
        out.push_back(end ? "<end>" : "<more>");
        auto item = reader.readItem();
        if (!item) break;
        out.push_back(item->substr(0, keep));
    }
    out.push_back(reader.atEnd() ? "<end>" : "<more>");
    return out;
}

// The reader does the cutting itself and the transcript does not cut again, so an item longer than
// keep would show as a difference.
std::vector<std::string> bounded(const std::string& file, std::size_t keep, std::size_t chunk) {
    ItemReader reader(std::make_unique<MemoryFile>(file, chunk), keep);
    return transcript(reader);
}

// The reference: each item is read whole, its trailing blanks already gone, and only then cut to
// keep bytes.
std::vector<std::string> whole(const std::string& file, std::size_t keep) {
    test::WholeItemReader reader(file);
    return transcript(reader, keep);
}

// Files whose items end, or whose trailing blanks and two-byte characters
// lie, just before, on and just after the number of bytes kept.
std::vector<std::string> edgeFiles(std::size_t keep) {
    // Two bytes short of keep, so that the tail crosses the cut: with keep 5 there are three x,
    // and "abc" fills bytes 4 to 6. For keep 1 and 2 the tail stands alone.
    const std::string x(keep > 2 ? keep - 2 : 0, 'x');
    std::vector<std::string> files;
    for (const std::string& tail : {std::string("a"),
                                    std::string("ab"),
                                    std::string("abc"),
                                    std::string(" "),
                                    std::string("  "),
                                    std::string("a  "),
                                    std::string(" b"),
                                    std::string("a  b"),
                                    std::string("\x81\x40"),
                                    std::string("a\x81\x40"),
                                    std::string("\x81\x40"
                                                "b"),
                                    std::string("a\x81\x40 \x81\x40"
                                                "b"),
                                    std::string("a\x81"),
                                    std::string("\x81"),
                                    std::string("\x81@\x81"),
                                    std::string("\x88\x81@"),
                                    std::string("a\tb"),
                                    std::string("a \t"),
                                    std::string("a\0b", 4),
                                    std::string("a\nb"),
                                    std::string("a\n\rb"),
                                    std::string(1000, ' ') + "z",
                                    std::string(1000, ' ')}) {
        // Each tail meets every way an item can end: CR LF, a comma, the physical end, Ctrl-Z, and
        // a closing quote followed by a blank and comma or by another byte.
        files.push_back(x + tail + "\r\nnext\r\n");
        files.push_back(x + tail + ",next");
        files.push_back(x + tail);
        files.push_back(x + tail +
                        "\x1a"
                        "after");
        files.push_back("\"" + x + tail + "\" ,next\r\n");
        files.push_back("  \"" + x + tail + "\"x\r\n");
    }
    return files;
}

// A blank near the cut can be judged only by what follows it. With keep 3, "xa  b" must give "xa "
// but "xa  " must give "xa", so the reader has to look past the bytes it keeps.
TEST(BoundedItems, KeepWhatTheWholeItemWouldHave) {
    for (std::size_t keep : {1, 2, 3, 5, 76, 304, 512}) {
        for (const std::string& file : edgeFiles(keep)) {
            const auto expected = whole(file, keep);
            // Reads of keep bytes put a seam right at the cut for a plain item; SIZE_MAX leaves
            // the read size to the reader.
            for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{3}, keep, SIZE_MAX})
                ASSERT_EQ(bounded(file, keep, chunk), expected) << "keep " << keep << ", reads of " << chunk;
        }
    }
}

TEST(BoundedItems, MatchTheWholeItemReaderOnRandomFiles) {
    // Small files of the bytes the rules care about, every seam between
    // reads and every cut tried on many of them.
    const char alphabet[] = {'a', 'b', ' ', '\t', ',', '\r', '\n', '\0', '\x1a', '"', '\x81', '@', '\x88', '\xe0'};
    // The fixed seed gives the same files on every run, so a failure can be repeated.
    std::mt19937 random(12345);
    for (int round = 0; round < 3000; ++round) {
        std::string file(random() % 24, ' ');
        // The alphabet is a list of characters, not a string literal, so sizeof counts exactly its
        // 14 bytes and the NUL is one of them on purpose.
        for (char& c : file) c = alphabet[random() % sizeof alphabet];
        const std::size_t keep = 1 + random() % 6;
        const std::size_t chunk = 1 + random() % 5;
        ASSERT_EQ(bounded(file, keep, chunk), whole(file, keep)) << ::testing::PrintToString(file);
        // Without a limit the same file checks the item rules alone, apart from the cutting.
        ASSERT_EQ(bounded(file, SIZE_MAX, chunk), whole(file, SIZE_MAX)) << ::testing::PrintToString(file);
    }
}

TEST(BoundedItems, AHugeItemCostsWhatIsKept) {
    // 8 MiB without a line end, then a second item: only 512 bytes are kept of
    // the first, and the reader finds the second as the whole reader does.
    std::string file(8 << 20, 'x');
    // A blank inside the kept bytes must survive, as more of the item follows it.
    file[100] = ' ';
    file += ",second";
    ItemReader reader(std::make_unique<MemoryFile>(file), 512);
    const auto first = reader.readItem();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, file.substr(0, 512));
    // Room for a string that grows by doubling. An item gathered whole and then shortened would
    // still hold megabytes of capacity.
    EXPECT_LE(first->capacity(), 1024u);
    EXPECT_EQ(reader.readItem(), "second");
    EXPECT_TRUE(reader.atEnd());
}

// A medium that fails part-way ends the file there, as the physical end does.
class FailingFile : public DriveFile {
public:
    std::ptrdiff_t read(char* data, std::size_t size) override {
        // Only the first call gives data; every later one reports an error.
        if (calls_++ > 0) return -1;
        const std::string first = "a,b";
        // Copies no more than the caller's buffer holds, so a read of fewer than 3 bytes gets just
        // the start of "a,b".
        std::copy(first.begin(), first.begin() + static_cast<long>(std::min(size, first.size())), data);
        return static_cast<std::ptrdiff_t>(std::min(size, first.size()));
    }

private:
    int calls_ = 0;
};

// No separator follows "b", so the error itself has to end that item, and the -1 must not be taken
// for a byte count.
TEST(BoundedItems, AReadErrorIsTheEnd) {
    ItemReader reader(std::make_unique<FailingFile>());
    EXPECT_EQ(reader.readItem(), "a");
    EXPECT_EQ(reader.readItem(), "b");
    EXPECT_TRUE(reader.atEnd());
    EXPECT_EQ(reader.readItem(), std::nullopt);
}

}  // namespace
}  // namespace vexa
