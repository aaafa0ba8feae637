/*
 * Builds 16-bit access and the interrupt vectors on Memory's single-byte reads and writes, and
 * steps through a handler stored in that same memory. The interpreter keeps only AX and the
 * instruction pointer, and ends with AX at an IRET or by throwing InternalFault.
 */
#include "machine/pc98/memory.h"

#include <cstdio>
#include <string>

#include "machine/program_end.h"

namespace vexa {

uint16_t Memory::read16(uint16_t segment, uint16_t offset) const {
    // Low byte first. The cast wraps offset 0xFFFF to 0 within the same segment instead of running
    // on into the next linear byte.
    return static_cast<uint16_t>(read8(segment, offset) | (read8(segment, static_cast<uint16_t>(offset + 1)) << 8));
}

void Memory::write16(uint16_t segment, uint16_t offset, uint16_t value) {
    write8(segment, offset, static_cast<uint8_t>(value & 0xFF));
    write8(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}

InterruptVector Memory::vector(int number) const {
    // Four bytes a vector, offset word before segment word: number 0x33 has its offset at 0xCC and
    // its segment at 0xCE.
    const auto at = static_cast<uint16_t>((number & 0xFF) * 4);
    return {read16(0, static_cast<uint16_t>(at + 2)), read16(0, at)};
}

void Memory::setVector(int number, InterruptVector vector) {
    const auto at = static_cast<uint16_t>((number & 0xFF) * 4);
    write16(0, at, vector.offset);
    write16(0, static_cast<uint16_t>(at + 2), vector.segment);
}

uint16_t runInterruptHandler(Memory& memory, InterruptVector entry, uint16_t ds, uint16_t ax) {
    const uint16_t cs = entry.segment;
    uint16_t ip = entry.offset;
    // Captures ip by reference, so the message names the instruction reached when it is called.
    auto fault = [&](const char* what) {
        char where[64];
        std::snprintf(where, sizeof where, " at %04X:%04X (byte %02X)", cs, ip, memory.read8(cs, ip));
        throw InternalFault(std::string("interrupt handler: ") + what + where);
    };
    // A handler that never returns must not hang the machine.
    for (int steps = 0; steps < 64; ++steps) {
        const uint8_t op = memory.read8(cs, ip);
        if (op == 0x8C && memory.read8(cs, static_cast<uint16_t>(ip + 1)) == 0xD8) {  // mov ax,ds
            ax = ds;
            ip = static_cast<uint16_t>(ip + 2);
        } else if (op == 0x2E && memory.read8(cs, static_cast<uint16_t>(ip + 1)) == 0xA3) {  // mov cs:[imm16],ax
            // The address operand follows the two opcode bytes, which makes the instruction four
            // bytes long.
            memory.write16(cs, memory.read16(cs, static_cast<uint16_t>(ip + 2)), ax);
            ip = static_cast<uint16_t>(ip + 4);
        } else if (op == 0x30 && memory.read8(cs, static_cast<uint16_t>(ip + 1)) == 0xC0) {  // xor al,al
            ax = static_cast<uint16_t>(ax & 0xFF00);
            ip = static_cast<uint16_t>(ip + 2);
        } else if (op == 0xCF) {  // iret
            // No stack is modelled, so nothing is popped here.
            return ax;
        } else {
            fault("instruction not emulated");
        }
    }
    fault("no IRET within 64 instructions");
    return ax;
}

}  // namespace vexa
