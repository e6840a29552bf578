// packed_format.h - the layout of a packed program, shared by the packer
// (intro-pack) and the loader stub that unpacks it in memory.
//
//     bytes 0-3    the unpacked size, little-endian, at most PACKED_MAX_UNPACKED_BYTES
//     bytes 4-7    the check value of the unpacked bytes (PackedCheck, unpack.h)
//     byte  8      flags: PACKED_X86_ADDRESSES_ABSOLUTE when the 32-bit
//                  displacements of x86 calls, jumps and [rip+disp32]
//                  operands were made absolute before coding
//     byte  9      the number of context models, 1 to PACKED_MAX_MODELS
//     byte  10     log2 of the counters in each model's table,
//                  PACKED_MIN_TABLE_BITS to PACKED_MAX_TABLE_BITS
//     bytes 11...  one byte per model: which of the last 8 bytes make its
//                  context (bit k: the byte k + 1 places back)
//     then         the arithmetic-coded bits, most significant bit of each
//                  byte first
//
// In the packed program the whole of it is the section PACKED_SECTION_NAME.
//
// What it unpacks to is the program's image as the stub maps it, not its
// file: a PackedImage record, then `spans` pairs of 32-bit words (an address
// relative to the base, a byte count), then the bytes of each span one after
// the other, then the imports. Each import entry is the 32-bit address
// (relative to the base) of a DLL's table of function addresses, the DLL's
// name and each function's name, each ending in a zero byte, and one zero
// byte more; a zero address ends the list. All numbers are little-endian.
// The stub reserves the image's memory at its base (zeroed: what no span
// covers reads as zero), copies the spans, fills the address tables and
// calls the entry point. Headers, resources, relocations and the import
// tables themselves are left out; a program on the C runtime keeps its
// headers, which its start-up code reads.
#pragma once

#include <stdint.h>

#define PACKED_HEADER_FIXED_BYTES 11
// Far more than any program packed here, and little enough that a damaged
// size is refused rather than decoded for hours.
#define PACKED_MAX_UNPACKED_BYTES (64U << 20)
#define PACKED_MAX_MODELS 12
#define PACKED_X86_ADDRESSES_ABSOLUTE 1
#define PACKED_SECTION_NAME ".packed"

// The loader stub's image lies at PACKED_STUB_BASE (packed_programs.cmake
// links it there) and takes at most PACKED_STUB_EXTENT bytes from it: a
// program packed must lie clear of them.
#define PACKED_STUB_BASE 0x400000U
#define PACKED_STUB_EXTENT 0x10000U

// A model's table holds 2^bits counters of 4 bytes: at most 16 MiB a model.
#define PACKED_MIN_TABLE_BITS 12
#define PACKED_MAX_TABLE_BITS 22

typedef struct PackedImage {
    uint64_t base;            // where the image must lie: it carries no relocations
    uint32_t imageSize;       // bytes from the base, the zero-filled tail included
    uint32_t entry;           // the entry point, relative to the base
    uint32_t exceptions;      // the exception table and its bytes, 0 when none
    uint32_t exceptionsSize;
    uint32_t tls;             // the TLS directory, 0 when none
    uint32_t spans;
} PackedImage;
