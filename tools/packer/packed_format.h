// packed_format.h - the layout of a packed program, shared by the packer
// (intro-pack) and the loader stub that unpacks it in memory.
//
//     bytes 0-3    the unpacked size, little-endian
//     byte  4      flags: PACKED_CALLS_ABSOLUTE when x86 call and jump
//                  targets were made absolute before coding
//     byte  5      the number of context models, 1 to PACKED_MAX_MODELS
//     byte  6      log2 of the counters in each model's table,
//                  PACKED_MIN_TABLE_BITS to PACKED_MAX_TABLE_BITS
//     bytes 7...   one byte per model: which of the last 8 bytes make its
//                  context (bit k: the byte k + 1 places back)
//     then         the arithmetic-coded bits, most significant bit of each
//                  byte first
//
// In the packed program the whole of it is the section PACKED_SECTION_NAME.
#pragma once

#define PACKED_HEADER_FIXED_BYTES 7
#define PACKED_MAX_MODELS 12
#define PACKED_CALLS_ABSOLUTE 1
#define PACKED_SECTION_NAME ".packed"

// A model's table holds 2^bits counters of 4 bytes: at most 16 MiB a model.
#define PACKED_MIN_TABLE_BITS 12
#define PACKED_MAX_TABLE_BITS 22
