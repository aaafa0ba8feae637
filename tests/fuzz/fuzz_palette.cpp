// The code of a palette item of any bytes, for every entry: never negative,
// and the same item always gives the same code.
#include <cstdlib>

#include "data/palette.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vexa;
    const Bytes item(reinterpret_cast<const char*>(data), size);
    for (int entry = 0; entry <= 15; ++entry) {
        const int code = paletteCode(item, entry);
        if (code < 0 || code != paletteCode(item, entry)) std::abort();
    }
    return 0;
}
