// pack.h - the encoder of packed_format.h: the predictor of predictor.h
// driving a binary arithmetic coder, the mirror of unpack.c.
//
//     PackedBytes packed;
//     if (!Pack(program, size, PACK_DEFAULT_MASKS, PACK_DEFAULT_MODELS, 1, &packed)) ...  // out of memory
//     ... packed.bytes, packed.size ...
//     free(packed.bytes);
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PackedBytes {
    uint8_t* bytes;
    size_t size;
} PackedBytes;

// The models that suit x86 programs, found by trying each byte mask in each
// place on intro.exe: the bytes just before at orders 0 to 2, and sparse ones
// (the byte 2 back, bytes 2 and 3, 3 and 4, 1 and 3, 2, 4 and 6, 1, 4 and 5,
// 1, 5 and 6, 1, 7 and 8, 4, 7 and 8), which see an instruction's opcode and
// operands past its changing register fields and displacements.
extern const uint8_t PACK_DEFAULT_MASKS[];
extern const int PACK_DEFAULT_MODELS;

// Packs `size` bytes (under 4 GiB) with `models` models of `masks`, the x86
// calls made absolute first when `addressesAbsolute`. 0 when memory ran out.
int Pack(const uint8_t* program, size_t size, const uint8_t* masks, int models, int addressesAbsolute,
         PackedBytes* packed);

#ifdef __cplusplus
}
#endif
