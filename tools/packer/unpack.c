// unpack.c - see unpack.h. The mirror of pack.c's coder: the same interval,
// split at the same point, narrowed the same way.
#include "tools/packer/unpack.h"

#include "tools/packer/predictor.h"
#include "tools/packer/x86_addresses.h"

// Decodes a packed program bit by bit with a binary arithmetic decoder steered by the predictor's
// probabilities. Unpack has UnpackedSize vet the header, sets up the predictor in the caller's
// work memory, decodes, undoes the address rewriting if the header flags it, and last compares
// PackedCheck with the stored value. UnpackWorkBytes reads the header unchecked, so UnpackedSize
// must have accepted it first.
uint32_t PackedCheck(const uint8_t* bytes, size_t size) {
    uint32_t check = 2166136261U;
    while (size-- > 0) check = (check ^ *bytes++) * 16777619U;
    return check;
}

// Little-endian, put together byte by byte, so `at` needs no alignment.
static uint32_t Read32(const uint8_t* at) {
    return (uint32_t)at[0] | (uint32_t)at[1] << 8 | (uint32_t)at[2] << 16 | (uint32_t)at[3] << 24;
}

int64_t UnpackedSize(const uint8_t* packed, size_t packedSize) {
    if (packedSize < PACKED_HEADER_FIXED_BYTES) return -1;
    const uint32_t size = Read32(packed);
    const int models = packed[9], tableBits = packed[10];
    if (size > PACKED_MAX_UNPACKED_BYTES || models < 1 || models > PACKED_MAX_MODELS ||
        tableBits < PACKED_MIN_TABLE_BITS || tableBits > PACKED_MAX_TABLE_BITS ||
        packedSize < (size_t)(PACKED_HEADER_FIXED_BYTES + models))
        return -1;
    return size;
}

size_t UnpackWorkBytes(const uint8_t* packed) { return PredictorBytes(packed[9], packed[10]); }

int Unpack(const uint8_t* packed, size_t packedSize, uint8_t* out, void* work) {
    const int64_t size = UnpackedSize(packed, packedSize);
    if (size < 0) return 0;
    const int models = packed[9];
    Predictor* predictor = (Predictor*)work;
    PredictorInit(predictor, packed + PACKED_HEADER_FIXED_BYTES, models, packed[10]);

    const uint8_t* in = packed + PACKED_HEADER_FIXED_BYTES + models;
    const uint8_t* end = packed + packedSize;
    // The encoder ends with the four bytes of its last low end, so what is
    // read past them (here ones) never changes a decision.
    uint32_t low = 0, high = 0xFFFFFFFFU, x = 0;
    for (int i = 0; i < 4; ++i) x = x << 8 | (in < end ? *in++ : 255U);
    for (int64_t i = 0; i < size; ++i) {
        int byte = 0;
        for (int b = 0; b < 8; ++b) {
            // The 64-bit product keeps range times probability from overflowing. With low 0, high
            // 0xFFFFFFFF and a probability of 32768, mid is 0x7FFFFFFF: x up to there decodes as
            // 1, above it as 0.
            const uint32_t mid = low + (uint32_t)(((uint64_t)(high - low) * (uint32_t)PredictorP(predictor)) >> 16);
            const int bit = x <= mid;
            if (bit) {
                high = mid;
            } else {
                low = mid + 1;
            }
            // The predictor must learn each bit before it is asked for the next, or its
            // probabilities part from the encoder's.
            PredictorUpdate(predictor, bit);
            byte = byte << 1 | bit;
            // Once low and high share their top byte it can no longer change, so it is shifted out
            // and x takes in the next input byte.
            while (((low ^ high) & 0xFF000000U) == 0) {
                low <<= 8;
                high = high << 8 | 255;
                x = x << 8 | (in < end ? *in++ : 255U);
            }
        }
        out[i] = (uint8_t)byte;
    }
    // The check value covers the bytes with relative addresses, so this has to come before
    // PackedCheck.
    if (packed[8] & PACKED_X86_ADDRESSES_ABSOLUTE) X86AddressesToRelative(out, (size_t)size);
    return PackedCheck(out, (size_t)size) == Read32(packed + 4);
}
