// x86_addresses.c - see x86_addresses.h. Both directions walk the bytes the same way:
// the opcode bytes they look at are never rewritten, only the displacement
// after them, which the walk then steps over. A look at the byte after the
// current one is safe, as no displacement starts there; a look two bytes on
// (the ModRM byte after 0F and an SSE opcode) is safe because no SSE opcode
// is E8 or E9, the only opcodes whose displacement starts right after them.
#include "tools/packer/x86_addresses.h"

// One-byte opcodes with a ModRM byte that reach memory relative to rip in
// compiled code: add, movsxd, a byte op with an immediate, mov (both ways,
// bytes too), lea, stores of an immediate, call or jmp through a pointer.
static const uint8_t ONE_BYTE_OPCODES[] = {0x03, 0x63, 0x80, 0x89, 0x8A, 0x8B, 0x8D, 0xC6, 0xC7, 0xFF};
// Second bytes of 0F opcodes for SSE moves, arithmetic and compares.
static const uint8_t SSE_OPCODES[] = {0x10, 0x11, 0x28, 0x29, 0x2E, 0x2F, 0x51, 0x54, 0x57, 0x58,
                                      0x59, 0x5C, 0x5D, 0x5E, 0x5F, 0x6F, 0x7E, 0x7F, 0xD6};

static int IsOneOf(const uint8_t* opcodes, size_t count, uint8_t opcode) {
    while (count-- > 0) {
        if (opcodes[count] == opcode) return 1;
    }
    return 0;
}

static int IsRipRelative(uint8_t modrm) { return (modrm & 0xC7) == 0x05; }

static void Rewrite(uint8_t* bytes, size_t size, int toAbsolute) {
    size_t i = 0;
    while (i + 5 <= size) {
        const uint8_t opcode = bytes[i], next = bytes[i + 1];
        size_t at = 0;  // where the displacement starts, if it does
        if (opcode == 0xE8 || opcode == 0xE9) {
            at = i + 1;
        } else if (opcode == 0x0F && (next & 0xF0) == 0x80) {
            at = i + 2;
        } else if (IsOneOf(ONE_BYTE_OPCODES, sizeof ONE_BYTE_OPCODES, opcode) && IsRipRelative(next)) {
            at = i + 2;
        } else if (opcode == 0x0F && IsOneOf(SSE_OPCODES, sizeof SSE_OPCODES, next) && IsRipRelative(bytes[i + 2])) {
            at = i + 3;
        }
        if (at == 0 || at + 4 > size) {
            ++i;
            continue;
        }
        uint32_t value = (uint32_t)bytes[at] | (uint32_t)bytes[at + 1] << 8 | (uint32_t)bytes[at + 2] << 16 |
                         (uint32_t)bytes[at + 3] << 24;
        // Counted from the displacement's end: the next instruction's start
        // for calls and jumps; for an operand with an immediate after it,
        // the same few bytes short of it for every such reference.
        const uint32_t end = (uint32_t)(at + 4);
        value = toAbsolute ? value + end : value - end;
        for (int k = 0; k < 4; ++k) bytes[at + k] = (uint8_t)(value >> (8 * k));
        i = at + 4;
    }
}

void X86AddressesToAbsolute(uint8_t* bytes, size_t size) { Rewrite(bytes, size, 1); }
void X86AddressesToRelative(uint8_t* bytes, size_t size) { Rewrite(bytes, size, 0); }
