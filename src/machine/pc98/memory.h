// 1 MiB of real-mode memory, addressed as segment:offset, with the interrupt
// vector table at its bottom.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "platform.h"

namespace vexa {

class Memory {
public:
    static constexpr std::size_t kSize = 1 << 20;

    // calloc's fresh pages are zero without being touched: a run pays only
    // for the few pages the program uses, not for a whole megabyte of faults.
    Memory() : bytes_(static_cast<uint8_t*>(std::calloc(kSize, 1))) {
        if (!bytes_) throw std::bad_alloc();
    }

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
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t[], Free> bytes_;
};

// Runs the handler at `entry` as a real-mode interrupt with DS = ds. The
// machine knows only the few instructions a program's capture routine uses
// (mov ax,ds; mov cs:[imm16],ax; xor al,al; iret); anything else is an
// internal fault. Gives AX as the handler leaves it.
uint16_t runInterruptHandler(Memory& memory, InterruptVector entry, uint16_t ds, uint16_t ax);

}  // namespace vexa
