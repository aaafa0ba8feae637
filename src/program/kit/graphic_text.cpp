#include "kit/graphic_text.h"

#include <utility>
#include <vector>

#include "sjis_text.h"

namespace vexa {

namespace {

constexpr int kPointReadInterrupt = 0xAF;
// Where the capture routine is built in the program's data segment.
constexpr uint16_t kCaptureOffset = 0x0F00;

// The characters of a text as (lead, trail) pairs, trail -1 for one byte. A
// lead byte with nothing after it is no character.
std::vector<std::pair<int, int>> charactersOf(const Bytes& text) {
    std::vector<std::pair<int, int>> characters;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int b = static_cast<uint8_t>(text[i]);
        if (!isLeadByte(b)) {
            characters.emplace_back(b, -1);
        } else if (i + 1 < text.size()) {
            characters.emplace_back(b, static_cast<uint8_t>(text[++i]));
        }
    }
    return characters;
}

}  // namespace

std::optional<CellCode> cellCodeOf(int lead, int trail) {
    if (trail >= 0) {
        const uint16_t jis = lead >= 0 && lead <= 0xFF && trail <= 0xFF ? sjisToJis(lead, trail) : 0;
        if (!jis) return std::nullopt;
        return CellCode{jis, 16};
    }
    // The half-width characters follow the last row of JIS X 0208 in the
    // generator's numbering. 0xFD has no cell of its own; it is refused like
    // its neighbours 0xFE and 0xFF rather than drawn as some unrelated character.
    int n = 0;
    if (lead >= 0x20 && lead <= 0x7F) {
        n = lead + 719;
    } else if (lead >= 0xA0 && lead <= 0xDF) {
        n = lead + 671;
    } else {
        return std::nullopt;
    }
    const int row = 0x21 + n / 94;
    const int column = 0x21 + n % 94;
    return CellCode{static_cast<uint16_t>(row << 8 | column), 8};
}

uint16_t findGraphicsWorkSegment(Platform& platform) {
    const uint16_t segment = platform.dataSegment();
    const uint16_t slot = kCaptureOffset;
    const std::vector<uint8_t> routine{
        0x00, 0x00,                                            // the slot
        0x8C, 0xD8,                                            // mov ax, ds
        0x2E, 0xA3, uint8_t(slot & 0xFF), uint8_t(slot >> 8),  // mov cs:[slot], ax
        0x30, 0xC0,                                            // xor al, al
        0xCF,                                                  // iret
    };
    platform.memoryWrite(segment, slot, routine);

    const InterruptVector previous = platform.getInterruptVector(kPointReadInterrupt);
    platform.setInterruptVector(kPointReadInterrupt, {segment, uint16_t(slot + 2)});
    platform.gfxPoint(0, 0);
    const std::vector<uint8_t> captured = platform.memoryRead(segment, slot, 2);
    platform.setInterruptVector(kPointReadInterrupt, previous);
    return static_cast<uint16_t>(captured[0] | captured[1] << 8);
}

void drawText(Platform& platform, TextItem item) {
    const uint16_t workSegment = findGraphicsWorkSegment(platform);
    const auto characters = charactersOf(item.text);
    int pen = item.x;
    for (const auto& [lead, trail] : characters) {
        const auto cell = cellCodeOf(lead, trail);
        if (!cell) platform.raiseError(5);
        // Without a captured segment the block would land on the interrupt
        // vector table at 0000:0000; the text is checked but left undrawn.
        if (workSegment != 0) {
            const auto x = static_cast<uint16_t>(pen);
            const auto y = static_cast<uint16_t>(item.y);
            platform.memoryWrite(
                workSegment, 0,
                {uint8_t(x & 0xFF), uint8_t(x >> 8), uint8_t(y & 0xFF), uint8_t(y >> 8), uint8_t(cell->code & 0xFF),
                 uint8_t(cell->code >> 8), 0, 1, uint8_t(item.foreColour & 0xFF), uint8_t(item.backColour & 0xFF)});
            platform.graphicsBiosPutChar(workSegment);
        }
        pen += cell->width;
    }
}

}  // namespace vexa
