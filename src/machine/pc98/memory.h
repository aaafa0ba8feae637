// 1 MiB of real-mode memory, addressed as segment:offset, with the interrupt
// vector table at its bottom.
#pragma once

#include <cstdint>
#include <vector>

#include "platform.h"

namespace vexa {

class Memory {
public:
    static constexpr std::size_t kSize = 1 << 20;

    Memory() : bytes_(kSize, 0) {}

    static std::size_t linear(uint16_t segment, uint16_t offset) {
        // Past the top the address wraps, as on an 8086.
        return ((static_cast<std::size_t>(segment) << 4) + offset) & (kSize - 1);
    }
    uint8_t read8(uint16_t segment, uint16_t offset) const { return bytes_[linear(segment, offset)]; }
    void write8(uint16_t segment, uint16_t offset, uint8_t value) { bytes_[linear(segment, offset)] = value; }
    uint16_t read16(uint16_t segment, uint16_t offset) const;
    void write16(uint16_t segment, uint16_t offset, uint16_t value);

    InterruptVector vector(int number) const;
    void setVector(int number, InterruptVector vector);

private:
    std::vector<uint8_t> bytes_;
};

// Runs the handler at `entry` as a real-mode interrupt with DS = ds. The
// machine knows only the few instructions a program's capture routine uses
// (mov ax,ds; mov cs:[imm16],ax; xor al,al; iret); anything else is an
// internal fault. Gives AX as the handler leaves it.
uint16_t runInterruptHandler(Memory& memory, InterruptVector entry, uint16_t ds, uint16_t ax);

}  // namespace vexa
