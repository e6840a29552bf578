// x86_addresses.h - x86 calls and jumps with a 32-bit displacement (E8 call, E9
// jmp, 0F 8x jcc) and operands addressed relative to the instruction pointer
// ([rip + disp32], ModRM mod 00 r/m 101, after the common one-byte and
// SSE opcodes) rewritten with absolute targets and back. References to one
// function or constant from many places then carry the same four bytes,
// which the context models learn. Plain C, no C library.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void X86AddressesToAbsolute(uint8_t* bytes, size_t size);
void X86AddressesToRelative(uint8_t* bytes, size_t size);

#ifdef __cplusplus
}
#endif
