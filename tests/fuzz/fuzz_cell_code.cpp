// Graphic text's character codes. Every cell code handed out lies in the JIS
// grid and belongs to exactly one character; drawing any text either draws it
// or stops with error 5, and only when a character has no cell.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <sstream>

#include "kit/graphic_text.h"
#include "host/headless/headless_front_end.h"
#include "machine/machine.h"
#include "machine/program_end.h"

namespace {

using namespace vexa;

bool inGrid(int byte) { return byte >= 0x21 && byte <= 0x7E; }

// The Shift-JIS character of a full-width cell, the inverse of the mapping.
std::pair<int, int> characterOf(uint16_t code) {
    const int n = ((code >> 8) - 0x21) * 94 + ((code & 0xFF) - 0x21);
    const int l = n / 188, t = n % 188;
    return {l <= 0x1E ? l + 0x81 : l + 0xC1, t <= 0x3E ? t + 0x40 : t + 0x41};
}

void checkCode(int lead, int trail) {
    const auto cell = cellCodeOf(lead, trail);
    if (!cell) return;
    if (!inGrid(cell->code >> 8) || !inGrid(cell->code & 0xFF)) std::abort();
    if (cell->width != (trail < 0 ? 8 : 16)) std::abort();
    if (trail >= 0 && characterOf(cell->code) != std::make_pair(lead, trail)) std::abort();
}

Machine& machine() {
    static std::ostringstream sink;
    static HeadlessFrontEnd frontEnd({}, sink);
    static Machine m(MachineConfig{}, DriveTable{}, blankGenerator(), frontEnd);
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const int lead = in.ConsumeIntegral<int>();
    const int trail = in.ConsumeBool() ? -1 : in.ConsumeIntegral<int>();
    checkCode(lead, trail);
    checkCode(lead & 0xFF, -1);
    checkCode(lead & 0xFF, trail & 0xFF);

    TextItem item;
    item.x = in.ConsumeIntegral<int16_t>();
    item.y = in.ConsumeIntegral<int16_t>();
    item.foreColour = in.ConsumeIntegral<int16_t>();
    item.backColour = in.ConsumeIntegral<int16_t>();
    item.text = in.ConsumeRemainingBytesAsString();
    bool drawable = true;
    for (std::size_t i = 0; i < item.text.size(); ++i) {
        const int b = static_cast<uint8_t>(item.text[i]);
        const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        if (lead && i + 1 == item.text.size()) break;  // a lone last lead byte is no character
        if (!(lead ? cellCodeOf(b, static_cast<uint8_t>(item.text[++i])) : cellCodeOf(b))) drawable = false;
    }
    try {
        drawText(machine(), item);
        if (!drawable) std::abort();
    } catch (const ProgramEnd& end) {
        if (end.status != 5 || drawable) std::abort();
    }
    return 0;
}
