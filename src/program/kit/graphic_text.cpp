#include "kit/graphic_text.h"

#include <utility>
#include <vector>

namespace vexa {

namespace {

constexpr int kPointReadInterrupt = 0xAF;
// Where the capture routine is built in the program's data segment.
constexpr uint16_t kCaptureOffset = 0x0F00;

// The program's own character rule: the machine's name rules are beyond its wall.
bool isLead(int b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// The characters of a text as (lead, trail) pairs, trail -1 for one byte. A
// lead byte with nothing after it is no character.
std::vector<std::pair<int, int>> charactersOf(const Bytes& text) {
    std::vector<std::pair<int, int>> characters;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int b = static_cast<uint8_t>(text[i]);
        if (!isLead(b)) {
            characters.emplace_back(b, -1);
        } else if (i + 1 < text.size()) {
            characters.emplace_back(b, static_cast<uint8_t>(text[++i]));
        }
    }
    return characters;
}

}  // namespace

std::optional<CellCode> cellCodeOf(int lead, int trail) {
    int n = 0;
    int width = 8;
    if (trail < 0) {
        // 0xFD has no cell of its own; it is refused like its neighbours 0xFE
        // and 0xFF rather than drawn as some unrelated character.
        if (lead >= 0x20 && lead <= 0x7F) {
            n = lead + 719;
        } else if (lead >= 0xA0 && lead <= 0xDF) {
            n = lead + 671;
        } else {
            return std::nullopt;
        }
    } else {
        if (!isLead(lead)) return std::nullopt;
        if (!((trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC))) return std::nullopt;
        const int l = lead <= 0x9F ? lead - 0x81 : lead - 0xC1;
        const int t = trail <= 0x7E ? trail - 0x40 : trail - 0x41;
        n = 188 * l + t;
        if (n > 8835) return std::nullopt;
        width = 16;
    }
    const int row = 0x21 + n / 94;
    const int column = 0x21 + n % 94;
    return CellCode{static_cast<uint16_t>(row << 8 | column), width};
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
