// x86_calls.c - see x86_calls.h. Both directions walk the bytes the same way:
// the opcode bytes they look at are never rewritten, only the displacement
// after them, which the walk then steps over.
#include "tools/packer/x86_calls.h"

static void Rewrite(uint8_t* bytes, size_t size, int toAbsolute) {
    size_t i = 0;
    while (i + 5 <= size) {
        size_t at;
        if (bytes[i] == 0xE8 || bytes[i] == 0xE9) {
            at = i + 1;
        } else if (bytes[i] == 0x0F && (bytes[i + 1] & 0xF0) == 0x80 && i + 6 <= size) {
            at = i + 2;
        } else {
            ++i;
            continue;
        }
        uint32_t value = (uint32_t)bytes[at] | (uint32_t)bytes[at + 1] << 8 | (uint32_t)bytes[at + 2] << 16 |
                         (uint32_t)bytes[at + 3] << 24;
        const uint32_t next = (uint32_t)(at + 4);  // the displacement counts from the next instruction
        value = toAbsolute ? value + next : value - next;
        for (int k = 0; k < 4; ++k) bytes[at + k] = (uint8_t)(value >> (8 * k));
        i = at + 4;
    }
}

void CallsToAbsolute(uint8_t* bytes, size_t size) { Rewrite(bytes, size, 1); }
void CallsToRelative(uint8_t* bytes, size_t size) { Rewrite(bytes, size, 0); }
