// unpack.h - the decoder of packed_format.h, shared by the loader stub and
// the packer's own check of what it wrote. Plain C, no C library: the caller
// gives the memory.
//
//     int64_t size = UnpackedSize(packed, packedSize);      // -1: not a packed program
//     void* work = zeroed(UnpackWorkBytes(packed));
//     if (!Unpack(packed, packedSize, out, work)) ...      // out: size bytes; 0: damaged
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The check value of packed_format.h: FNV-1a over the bytes.
uint32_t PackedCheck(const uint8_t* bytes, size_t size);

// The size the header names, or -1 when the header is cut short, names a size
// beyond PACKED_MAX_UNPACKED_BYTES, or no model or too many.
int64_t UnpackedSize(const uint8_t* packed, size_t packedSize);

// Bytes of zeroed working memory Unpack needs, for a header UnpackedSize accepted.
size_t UnpackWorkBytes(const uint8_t* packed);

// Decodes the whole program into `out`; 0 when the header is not one or what
// it decodes to fails the header's check value (the payload is damaged).
int Unpack(const uint8_t* packed, size_t packedSize, uint8_t* out, void* work);

#ifdef __cplusplus
}
#endif
