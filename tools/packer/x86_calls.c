// x86_calls.c - see x86_calls.h. Both directions walk the bytes the same way:
// the opcode bytes they look at are never rewritten, only the displacement
// after them, which the walk then steps over. A look at the byte after the
// current one is safe, as no displacement starts there; a look two bytes on
// (the ModRM byte after 0F and an SSE opcode) is safe because no SSE opcode
// is E8 or E9, the only opcodes whose displacement starts right after them.
#include "tools/packer/x86_calls.h"

// One-byte opcodes with a ModRM byte that reach memory relative to rip in
// compiled code: lea, mov (both ways, bytes too), movsxd, add, call or jmp
// through a pointer, and stores of an immediate.
static int IsOneByteMemoryOpcode(uint8_t opcode) {
    switch (opcode) {
        case 0x03: case 0x63: case 0x80: case 0x89: case 0x8A: case 0x8B: case 0x8D: case 0xC6: case 0xC7: case 0xFF:
            return 1;
        default:
            return 0;
    }
}

// Second bytes of 0F opcodes for SSE moves, arithmetic and compares.
static int IsSseOpcode(uint8_t opcode) {
    switch (opcode) {
        case 0x10: case 0x11: case 0x28: case 0x29: case 0x2E: case 0x2F: case 0x51: case 0x54: case 0x57:
        case 0x58: case 0x59: case 0x5C: case 0x5D: case 0x5E: case 0x5F: case 0x6F: case 0x7E: case 0x7F: case 0xD6:
            return 1;
        default:
            return 0;
    }
}

static int IsRipRelative(uint8_t modrm) { return (modrm & 0xC7) == 0x05; }

static void Rewrite(uint8_t* bytes, size_t size, int toAbsolute) {
    size_t i = 0;
    while (i + 5 <= size) {
        size_t at;
        if (bytes[i] == 0xE8 || bytes[i] == 0xE9) {
            at = i + 1;
        } else if (bytes[i] == 0x0F && (bytes[i + 1] & 0xF0) == 0x80 && i + 6 <= size) {
            at = i + 2;
        } else if (IsOneByteMemoryOpcode(bytes[i]) && IsRipRelative(bytes[i + 1]) && i + 6 <= size) {
            at = i + 2;
        } else if (bytes[i] == 0x0F && i + 7 <= size && IsSseOpcode(bytes[i + 1]) && IsRipRelative(bytes[i + 2])) {
            at = i + 3;
        } else {
            ++i;
            continue;
        }
        uint32_t value = (uint32_t)bytes[at] | (uint32_t)bytes[at + 1] << 8 | (uint32_t)bytes[at + 2] << 16 |
                         (uint32_t)bytes[at + 3] << 24;
        // Counted from the displacement's end: the next instruction's start
        // for calls and jumps; for an operand with an immediate after it,
        // the same few bytes short of it for every such reference.
        const uint32_t next = (uint32_t)(at + 4);
        value = toAbsolute ? value + next : value - next;
        for (int k = 0; k < 4; ++k) bytes[at + k] = (uint8_t)(value >> (8 * k));
        i = at + 4;
    }
}

void CallsToAbsolute(uint8_t* bytes, size_t size) { Rewrite(bytes, size, 1); }
void CallsToRelative(uint8_t* bytes, size_t size) { Rewrite(bytes, size, 0); }
