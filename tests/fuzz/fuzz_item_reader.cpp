// Any bytes read item by item: the reader always comes to an end, never hands
// out a NUL, and never gives back more bytes than the file holds.
#include <cstdlib>

#include "machine/dos/item_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vexa;
    ItemReader reader(std::make_unique<StringSource>(Bytes(reinterpret_cast<const char*>(data), size)));
    std::size_t items = 0, bytes = 0;
    while (auto item = reader.readItem()) {
        // Each read consumes at least one byte, or the loop would not end.
        if (++items > size) std::abort();
        if (item->find('\0') != Bytes::npos) std::abort();
        bytes += item->size();
    }
    if (!reader.atEnd() || bytes > size) std::abort();
    return 0;
}
