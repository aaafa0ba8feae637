// Any bytes read item by item, in reads of any size and with any number of
// bytes kept: the reader always comes to an end, never hands out a NUL, and
// gives exactly the first bytes of each item that the plain whole-item reader
// gives, with the same end tests.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

#include "whole_item_reader.h"
#include "machine/dos/item_reader.h"
#include "machine/dos/memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vexa;
    FuzzedDataProvider in(data, size);
    const std::size_t chunk = in.ConsumeIntegralInRange<std::size_t>(1, 70000);
    const std::size_t keep = in.ConsumeBool() ? SIZE_MAX : in.ConsumeIntegralInRange<std::size_t>(0, 600);
    const Bytes file = in.ConsumeRemainingBytesAsString();
    ItemReader reader(std::make_unique<MemoryFile>(file, chunk), keep);
    test::WholeItemReader plain(file);
    std::size_t items = 0;
    for (;;) {
        if (reader.atEnd() != plain.atEnd()) std::abort();
        const auto item = reader.readItem();
        const auto expected = plain.readItem();
        if (item.has_value() != expected.has_value()) std::abort();
        if (!item) break;
        // Each read consumes at least one byte, or the loop would not end.
        if (++items > file.size()) std::abort();
        if (item->find('\0') != Bytes::npos || *item != expected->substr(0, keep)) std::abort();
    }
    if (!reader.atEnd()) std::abort();
    return 0;
}
