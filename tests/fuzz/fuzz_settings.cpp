// The key lookup over tables of any size and content, with any keys: the
// value comes from one of the items searched, holds no blank and is at most
// 40 bytes long.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

#include "data/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vexa;
    FuzzedDataProvider in(data, size);
    const Bytes lowerKey = in.ConsumeRandomLengthString(12);
    const Bytes upperKey = in.ConsumeRandomLengthString(12);
    std::vector<Bytes> table(in.ConsumeIntegralInRange<std::size_t>(0, 130));
    for (Bytes& item : table) {
        if (in.remaining_bytes() == 0) break;
        item = in.ConsumeRandomLengthString(120);
    }

    const Bytes value = findSetting(table, lowerKey, upperKey);
    if (value.size() > 40 || value.find(' ') != Bytes::npos) std::abort();
    if (value.empty()) return 0;
    // Items 1 to 11 are the only ones ever looked at.
    for (std::size_t n = 1; n <= 11 && n < table.size(); ++n)
        if (table[n].find(value) != Bytes::npos) return 0;
    std::abort();
}
